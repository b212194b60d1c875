/*
 * Compares and hashes sections so that canonically equivalent payloads count as one.
 */
#include "organise/LibrarySection.h"

#include "model/TextCompare.h"

bool operator==(const LibrarySection& a, const LibrarySection& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    return !a.hasPayload() || TextCompare::canonicallyEqual(a.m_payload, b.m_payload);
}

size_t qHash(const LibrarySection& section, size_t seed) noexcept
{
    size_t h = ::qHash(qint64(section.kind()), seed);
    // A composed and a decomposed é compare equal, so both must hash alike.
    if (section.hasPayload())
        h = ::qHash(section.payload().normalized(QString::NormalizationForm_D), h);
    return h;
}
