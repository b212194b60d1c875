/*
 * Hashes a snapshot over the same fields its equality compares, and words a sync's counts for
 * display.
 */
#include "integration/ShortcutSnapshot.h"

#include <QStringList>

namespace {
template <class T> size_t hashOptional(const std::optional<T>& v, size_t seed)
{
    using ::qHash;
    using IconProcessing::qHash;
    // An absent value passes the seed on unchanged; the xor sets a present one apart from its bare
    // hash.
    return v ? qHash(*v, seed) ^ 0x9e3779b9u : seed;
}
} // namespace

size_t qHash(const ShortcutSnapshot& s, size_t seed) noexcept
{
    // A field added to the struct joins the defaulted equality by itself, but has to be added here
    // by hand.
    seed = qHashMulti(seed, s.identifier, s.name, s.subtitle, s.colorHex, s.acceptsInput, s.actionCount, s.folderName);
    seed = hashOptional(s.createdAt, seed);
    seed = hashOptional(s.modifiedAt, seed);
    seed = hashOptional(s.iconImageData, seed);
    seed = hashOptional(s.processedIcon, seed);
    seed = hashOptional(s.libraryOrder, seed);
    return seed;
}

QString SyncSummary::summaryText() const
{
    QStringList pieces{QString::number(total) + QStringLiteral(" shortcuts")};
    // Zero counts are left out, the total never: total 40 with 5 updated gives "40 shortcuts · 5
    // changed".
    if (added >= 1) pieces << QString::number(added) + QStringLiteral(" new");
    if (updated >= 1) pieces << QString::number(updated) + QStringLiteral(" changed");
    if (missing >= 1) pieces << QString::number(missing) + QStringLiteral(" missing");
    return pieces.join(QStringLiteral(" \u00B7 "));
}
