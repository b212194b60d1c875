#include "app/browse/IconImageCache.h"

#include "model/ShortcutItem.h"
#include "platform/ImageDecoder.h"
#include "platform/SymbolCatalogue.h"

#include <QHash>

IconImageCache::IconImageCache(QObject* parent)
    : QObject(parent)
    , m_icons(48 * 1024) // about 48 MB of decoded pixels
{
}

void IconImageCache::watch(ObjectContext& context)
{
    connect(&context, &ObjectContext::objectChanged, this, [this](StoredObject* object, int property) {
        if (property == ShortcutItem::IconData && &object->entity() == &ShortcutItem::entityDescription())
            forget(object->persistentId());
    });
    connect(&context, &ObjectContext::objectRemoved, this, [this](StoredObject* object) { forget(object->persistentId()); });
}

QImage IconImageCache::icon(const ShortcutItem& item)
{
    const PersistentId id = item.persistentId();
    if (id != 0) {
        if (QImage* cached = m_icons.object(id))
            return *cached;
    }
    QImage image;
    if (item.hasIconData()) {
        const std::optional<QByteArray> data = item.iconData();
        if (data && !data->isEmpty()) {
            ++m_decodes;
            ImageDecoder::Limits limits;
            limits.scaleTo = QSize(maximumSide, maximumSide);
            image = ImageDecoder::decode(*data, limits).value_or(QImage());
            if (!image.isNull() && std::max(image.width(), image.height()) > maximumSide)
                image = image.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (!image.isNull())
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
    if (id != 0)
        m_icons.insert(id, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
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
