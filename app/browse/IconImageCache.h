#pragma once

// Decoded shortcut icons and tinted symbol glyphs for the browsing views. A paint never decodes:
// an icon not decoded yet is decoded on a pool thread, the paint draws without it meanwhile, and
// `iconsReady` names the shortcuts whose icons arrived, so only their cells are drawn again.
// Decodes are kept by content and drawn size, so the one app icon on thousands of shortcuts is
// decoded once, and already scaled to the device pixels it is drawn in, so a paint only copies
// it. Each shortcut's bytes are found once and kept by persistent id until its icon data
// changes. One per context (`of`), so every window of a store shares the decodes. Main thread.

#include "platform/store/ObjectStore.h"

#include <QByteArray>
#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>

class ShortcutItem;

class IconImageCache : public QObject {
    Q_OBJECT
public:
    // Icons are decoded at most this large before they are scaled to the drawn size.
    static constexpr int maximumSide = 160;

    // Forgets a shortcut's bytes whenever the context writes its icon data or removes it.
    explicit IconImageCache(ObjectContext& context, QObject* parent = nullptr);
    // The context's one cache, owned by the context.
    static IconImageCache& of(ObjectContext& context);

    struct Icon {
        // Fits inside the square asked for, aspect kept, in device pixels with the ratio set;
        // null when there is none, it does not decode, or it is still decoding.
        QImage image;
        bool pending = false; // decoding now: `iconsReady` names the shortcut when it is done
    };
    // The item's stored icon fitted into a square `side` device pixels wide for `ratio`.
    Icon icon(const ShortcutItem& item, int side, qreal ratio);

    // The image the bytes give, fitted into `side` pixels square (premultiplied); null when they
    // do not decode. Any thread.
    static QImage decode(const QByteArray& bytes, int side);

    // How many decodes have returned (each content and size decodes once while it is kept).
    int decodeCount() const { return m_decodes; }

    // A symbol glyph `side` device pixels square in one colour, drawn once per name, size and colour.
    static QImage symbol(const QString& name, int side, const QColor& color);

signals:
    // Icons of these shortcuts were decoded since they were asked for.
    void iconsReady(const QList<PersistentId>& ids);

private:
    // A shortcut's stored bytes with their hash, worked out once.
    struct Content {
        QByteArray bytes;
        size_t hash = 0;
    };
    struct Key {
        Content content;
        int side = 0;
        qreal ratio = 1;
        friend bool operator==(const Key& a, const Key& b)
        {
            return a.side == b.side && a.ratio == b.ratio && a.content.hash == b.content.hash
                   && (a.content.bytes.constData() == b.content.bytes.constData() || a.content.bytes == b.content.bytes);
        }
        friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.content.hash, key.side, key.ratio); }
    };
    const Content& contentOf(const ShortcutItem& item);
    void forget(PersistentId id) { m_contents.remove(id); }
    void scheduleDecoding();
    void startDecoding();
    void finishDecoding(const QList<std::pair<Key, QImage>>& results);

    QHash<PersistentId, Content> m_contents;
    QCache<Key, QImage> m_images;            // cost: kilobytes of pixels and of the bytes they came from
    QHash<Key, QList<PersistentId>> m_waiting; // decodes asked for, with the shortcuts that wait for them
    QList<Key> m_queued;                      // of those, the ones no pool thread has taken yet
    bool m_scheduled = false;
    bool m_decoding = false;
    int m_decodes = 0;
};
