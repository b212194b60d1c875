#pragma once

// Decoded shortcut icons and tinted symbol glyphs for the browsing views. An icon is decoded the
// first time a view draws it and kept by the record's persistent id until its stored data
// changes, so scrolling through thousands of shortcuts decodes each visible icon once.

#include "platform/store/ObjectStore.h"

#include <QCache>
#include <QColor>
#include <QImage>
#include <QObject>

class ShortcutItem;

class IconImageCache : public QObject {
    Q_OBJECT
public:
    // Icons are scaled down to this side when decoded; no view draws one larger.
    static constexpr int maximumSide = 160;

    explicit IconImageCache(QObject* parent = nullptr);
    // Forgets an icon whenever the context writes an item's icon data.
    void watch(ObjectContext& context);

    // The item's stored icon, decoded; a null image when there is none or it does not decode.
    QImage icon(const ShortcutItem& item);
    void forget(PersistentId id) { m_icons.remove(id); }
    int decodeCount() const { return m_decodes; }

    // A symbol glyph `side` device pixels square in one colour, drawn once per name, size and colour.
    static QImage symbol(const QString& name, int side, const QColor& color);

private:
    QCache<PersistentId, QImage> m_icons; // cost: kilobytes of pixels
    int m_decodes = 0;
};
