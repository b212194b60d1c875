/*
 * Works out values that depend on more than one stored property. Dates prefer the native value and
 * fall back to the record's own.
 */
#include "model/ShortcutItem.h"

#include "model/Tag.h"
#include "model/TextCompare.h"

#include <algorithm>

QList<Tag*> ShortcutItem::sortedTags() const
{
    QList<Tag*> list = tags().value_or(QList<Tag*>());
    std::stable_sort(list.begin(), list.end(), [](const Tag* a, const Tag* b) {
        return TextCompare::localizedStandardLess(a->name(), b->name());
    });
    return list;
}

QDateTime ShortcutItem::addedAt() const
{
    if (auto created = nativeCreatedAt())
        return *created;
    return firstSeenAt();
}

QDateTime ShortcutItem::modifiedAt() const
{
    if (auto modified = nativeModifiedAt())
        return *modified;
    return lastChangedAt();
}

void ShortcutItem::applyIcon(const IconProcessing::Result& result)
{
    // An app icon stays; only the database pass sets or removes one.
    bool showsAppIcon = !iconAppBundleID().isEmpty() && hasIconData();
    if (!showsAppIcon) {
        // An equal icon is not written again.
        if (iconData() != std::optional<QByteArray>(result.glyphPNG))
            setIconData(result.glyphPNG);
        // An ID left beside missing bytes must go too, or the next call would take this glyph for
        // an app icon.
        setIconAppBundleID(QString());
    }
    setIconTopHex(result.topHex);
    setIconBottomHex(result.bottomHex);
}
