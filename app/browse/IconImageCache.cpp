#include "app/browse/IconImageCache.h"

#include "model/ShortcutItem.h"
#include "platform/ImageDecoder.h"
#include "platform/SymbolCatalogue.h"
#include "platform/store/ContextShared.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace {
// Decodes one pool task takes at a time: a screenful of distinct icons is one task and one repaint.
constexpr qsizetype decodesPerTask = 64;
} // namespace

IconImageCache::IconImageCache(ObjectContext& context, QObject* parent)
    : QObject(parent)
    , m_images(48 * 1024) // about 48 MB of decoded pixels
{
    connect(&context, &ObjectContext::objectChanged, this, [this](StoredObject* object, int property) {
        if (property == ShortcutItem::IconData && &object->entity() == &ShortcutItem::entityDescription())
            forget(object->persistentId());
    });
    connect(&context, &ObjectContext::objectRemoved, this, [this](StoredObject* object) { forget(object->persistentId()); });
}

IconImageCache& IconImageCache::of(ObjectContext& context)
{
    return contextShared<IconImageCache>(context);
}

const IconImageCache::Content& IconImageCache::contentOf(const ShortcutItem& item)
{
    const PersistentId id = item.persistentId();
    auto found = m_contents.find(id);
    if (found != m_contents.end() && id != 0)
        return *found;
    Content content;
    if (item.hasIconData())
        content.bytes = item.iconData().value_or(QByteArray());
    content.hash = qHash(content.bytes);
    // A record not inserted yet has no id to keep its bytes by: its slot is refilled each time.
    return *m_contents.insert(id, content);
}

IconImageCache::Icon IconImageCache::icon(const ShortcutItem& item, int side, qreal ratio)
{
    const Content& content = contentOf(item);
    if (content.bytes.isEmpty() || side <= 0)
        return {};
    const Key key{content, side, ratio};
    if (const QImage* image = m_images.object(key))
        return {*image, false};
    auto waiting = m_waiting.find(key);
    if (waiting == m_waiting.end()) {
        waiting = m_waiting.insert(key, {});
        m_queued << key;
        scheduleDecoding();
    }
    if (const PersistentId id = item.persistentId(); id != 0 && !waiting->contains(id))
        waiting->append(id);
    return {QImage(), true};
}

QImage IconImageCache::decode(const QByteArray& bytes, int side)
{
    ImageDecoder::Limits limits;
    limits.scaleTo = QSize(maximumSide, maximumSide);
    QImage image = ImageDecoder::decode(bytes, limits).value_or(QImage());
    if (image.isNull())
        return image;
    // Scaled once here, so drawing it is a plain copy.
    QSize fitted = image.size().scaled(side, side, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    if (fitted != image.size())
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void IconImageCache::scheduleDecoding()
{
    // After the paint: waking a pool thread is no part of drawing, and every icon the paint
    // asked for goes into one task.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_scheduled = false;
        startDecoding();
    }, Qt::QueuedConnection);
}

void IconImageCache::startDecoding()
{
    if (m_decoding || m_queued.isEmpty())
        return;
    m_decoding = true;
    // Each task owns copies of the bytes (shared, never written) and touches no record: the
    // results come back to the main thread, to this cache if it still exists.
    QList<Key> batch = m_queued.mid(0, decodesPerTask);
    m_queued.remove(0, batch.size());
    QThreadPool::globalInstance()->start([batch = std::move(batch), cache = QPointer<IconImageCache>(this)] {
        QList<std::pair<Key, QImage>> results;
        results.reserve(batch.size());
        for (const Key& key : batch) {
            QImage image = decode(key.content.bytes, key.side);
            image.setDevicePixelRatio(key.ratio);
            results.append({key, std::move(image)});
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [cache, results = std::move(results)] {
            if (cache)
                cache->finishDecoding(results);
        }, Qt::QueuedConnection);
    });
}

void IconImageCache::finishDecoding(const QList<std::pair<Key, QImage>>& results)
{
    m_decoding = false;
    QList<PersistentId> ready;
    for (const auto& [key, image] : results) {
        ++m_decodes;
        // An icon that does not decode is kept too, so it costs nothing again until it changes.
        const qsizetype cost = (image.sizeInBytes() + key.content.bytes.size()) / 1024;
        m_images.insert(key, new QImage(image), std::max<qsizetype>(1, cost));
        ready << m_waiting.take(key);
    }
    startDecoding();
    if (!ready.isEmpty())
        emit iconsReady(ready);
}

QImage IconImageCache::symbol(const QString& name, int side, const QColor& color)
{
    static QHash<QString, QImage> cache;
    const QString key = name + QLatin1Char('|') + QString::number(side) + QLatin1Char('|') + QString::number(color.rgba(), 16);
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 512)
            cache.clear();
        it = cache.insert(key, SymbolCatalogue::image(name, QSize(side, side), color));
    }
    return *it;
}
