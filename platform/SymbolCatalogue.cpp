/*
 * Turns a symbol name, a size and a colour into a tinted picture. The catalogue is parsed once
 * from embedded resources and only read afterwards, so it needs no lock; drawn pictures go into a
 * shared cache guarded by a mutex. Icons hold just a name, a colour and a flag, and call image()
 * each time they are painted, so they share that cache and follow palette changes.
 */
#include "platform/SymbolCatalogue.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

// Static libraries drop a resource object nobody refers to; this reference keeps it linked.
static void initSymbolResources()
{
    // The macro declares a function in the scope where it is used, so this wrapper must stay
    // outside any namespace or the reference would not link.
    Q_INIT_RESOURCE(symbols);
}

namespace SymbolCatalogue {
namespace {

struct Glyphs {
    QByteArray outline;
    QByteArray filled; // empty when the set has no filled variant
};

struct Catalogue {
    QHash<QString, Glyphs> byName;
    // Stays empty when the catalogue has no usable fallback line; unknown names then draw as a
    // transparent picture.
    Glyphs fallback;
};

QByteArray readResource(const QString& path)
{
    QFile file(path);
    // A missing file gives an empty array, which loadGlyphs passes on as a missing variant.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

Glyphs loadGlyphs(const QString& file)
{
    return {readResource(QStringLiteral(":/symbols/outline/%1.svg").arg(file)),
            readResource(QStringLiteral(":/symbols/filled/%1.svg").arg(file))};
}

// Built once, on first use, from catalogue.txt: "name file" per line, "#" comments,
// and one "fallback file" line.
const Catalogue& catalogue()
{
    static const Catalogue built = [] {
        initSymbolResources();
        Catalogue c;
        const QString text = QString::fromUtf8(readResource(QStringLiteral(":/symbols/catalogue.txt")));
        for (const QString& rawLine : text.split(u'\n')) {
            const QString line = rawLine.trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            if (parts.size() != 2)
                continue;
            Glyphs glyphs = loadGlyphs(parts[1]);
            // The outline is required and the filled variant optional, since image() falls back
            // from filled to outline. When a name occurs twice, the later line wins.
            if (glyphs.outline.isEmpty())
                continue;
            if (parts[0] == QLatin1String("fallback"))
                c.fallback = std::move(glyphs);
            else
                c.byName.insert(parts[0], std::move(glyphs));
        }
        return c;
    }();
    return built;
}

// Everything that affects the pixels must be part of the key, or one request would get another's
// picture. The name is kept as asked, so two names for the same file are cached separately.
struct CacheKey {
    QString name;
    QSize size;
    QRgb tint;
    bool filled;
    friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

size_t qHash(const CacheKey& k, size_t seed = 0) noexcept
{
    return qHashMulti(seed, k.name, k.size.width(), k.size.height(), k.tint, k.filled);
}

// Drawn glyphs are small and asked for again on every repaint; keep a bounded set.
constexpr int kCacheLimit = 1024;
QMutex cacheMutex;
QHash<CacheKey, QImage>& cache()
{
    static QHash<CacheKey, QImage> images;
    return images;
}

QImage render(const QByteArray& svg, QSize size, const QColor& tint)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return out;
    // An empty view box counts as 1 by 1, which avoids dividing by zero. Example: a 24 by 12 box
    // in a 48 by 48 picture gets scale min(2, 4) = 2, so it is drawn 48 by 24 with its top at 12.
    const QSizeF box = renderer.viewBoxF().size().isEmpty() ? QSizeF(1, 1) : renderer.viewBoxF().size();
    const qreal scale = std::min(size.width() / box.width(), size.height() / box.height());
    const QSizeF drawn = box * scale;
    const QRectF target((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    // Keep the glyph's coverage, replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), tint);
    return out;
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color, bool filled)
        : m_name(std::move(name)), m_color(color), m_filled(filled)
    {
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_color, m_filled); }
    QString key() const override { return QStringLiteral("PavorinSymbol"); }
    bool isNull() override { return false; }
    QString iconName() override { return m_name; }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        if (size.isEmpty())
            return {};
        // A 16 by 16 icon at scale 2 is drawn with 32 by 32 pixels; the ratio set below makes it
        // take up 16 by 16 again, only sharper.
        const QSize pixels = (QSizeF(size) * scale).toSize();
        QPixmap pm = QPixmap::fromImage(image(m_name, pixels, colourFor(mode), m_filled));
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

private:
    QColor colourFor(QIcon::Mode mode) const
    {
        // Resolved at each drawing, and the result becomes part of the cache key, so a palette
        // change never brings back a picture in the old colour.
        QColor c = m_color.isValid() ? m_color : QGuiApplication::palette().color(QPalette::WindowText);
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.35f);
        return c;
    }

    QString m_name;
    QColor m_color;
    bool m_filled;
};

} // namespace

bool contains(const QString& name)
{
    return catalogue().byName.contains(name);
}

QStringList names()
{
    QStringList all = catalogue().byName.keys();
    all.sort();
    return all;
}

QImage image(const QString& name, QSize size, const QColor& tint, bool filled)
{
    // Bounds one picture to 4096 * 4096 * 4 bytes, 64 MiB. Outside the range the result is a null
    // image.
    if (size.isEmpty() || size.width() > 4096 || size.height() > 4096)
        return {};
    const Catalogue& c = catalogue();
    // The suffix only selects the variant; the lookup below still uses the whole name, ".fill"
    // included.
    const bool wantFilled = filled || name.endsWith(QLatin1String(".fill"));
    const CacheKey key{name, size, tint.rgba(), wantFilled};
    {
        // Held for the lookup only, so slow drawing does not block other threads. Two threads may
        // then draw the same glyph, and the second insert replaces an equal picture.
        QMutexLocker lock(&cacheMutex);
        const auto it = cache().constFind(key);
        if (it != cache().constEnd())
            return *it;
    }
    const auto found = c.byName.constFind(name);
    const Glyphs& glyphs = found != c.byName.constEnd() ? *found : c.fallback;
    const QByteArray& svg = wantFilled && !glyphs.filled.isEmpty() ? glyphs.filled : glyphs.outline;
    const QImage drawn = render(svg, size, tint);
    QMutexLocker lock(&cacheMutex);
    // The whole cache is dropped when full, which needs no record of use. Images already handed
    // out stay valid because QImage shares its data by reference count.
    if (cache().size() >= kCacheLimit)
        cache().clear();
    cache().insert(key, drawn);
    return drawn;
}

QIcon icon(const QString& name, const QColor& color, bool filled)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, color, filled));
}

} // namespace SymbolCatalogue
