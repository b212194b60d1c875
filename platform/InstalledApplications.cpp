#include "platform/InstalledApplications.h"

#include "platform/AsciiText.h"
#include "platform/BoundedFile.h"
#include "platform/ImageDecoder.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QStandardPaths>

namespace {

constexpr int kMaxIconPixels = 4096;

std::unique_ptr<InstalledApplications>& currentApplications()
{
    static std::unique_ptr<InstalledApplications> applications;
    return applications;
}

bool isValidIconName(const QString& name)
{
    return isPlainAsciiName(name, u"._+-");
}

// The Icon key of the [Desktop Entry] group; empty when the entry is hidden or has none.
QString desktopEntryIcon(const QString& path)
{
    QFile file(path);
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    QString icon;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return {};
        if (key == QLatin1String("Icon"))
            icon = value;
    }
    return icon;
}

QImage square(const QImage& image, int size)
{
    if (image.isNull())
        return {};
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const QSize fitted = image.size().scaled(size, size, Qt::KeepAspectRatio);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect((size - fitted.width()) / 2, (size - fitted.height()) / 2, fitted.width(), fitted.height()), image);
    return out;
}

} // namespace

QImage readIconFile(const QString& path, int size)
{
    if (size <= 0 || size > kMaxIconPixels)
        return {};
    ImageDecoder::Limits limits;
    limits.maxSide = kMaxIconPixels;
    limits.scaleTo = QSize(size, size);
    return square(ImageDecoder::decodeFile(path, limits).value_or(QImage()), size);
}

QImage readIconFileInside(const QString& folder, const QString& name, int size)
{
    if (size <= 0 || size > kMaxIconPixels)
        return {};
    ImageDecoder::Limits limits;
    limits.maxSide = kMaxIconPixels;
    limits.scaleTo = QSize(size, size);
    const RegularFileRead file = readRegularFileInside(folder, name, limits.maxBytes);
    return file.ok() ? square(ImageDecoder::decode(file.bytes, limits).value_or(QImage()), size) : QImage();
}

bool InstalledApplications::isValidBundleID(const QString& bundleID)
{
    return isPlainAsciiName(bundleID, u"._-");
}

InstalledApplications& InstalledApplications::current()
{
    auto& a = currentApplications();
    if (!a)
        a = std::make_unique<DesktopApplications>();
    return *a;
}

void InstalledApplications::setCurrent(std::unique_ptr<InstalledApplications> applications)
{
    currentApplications() = std::move(applications);
}

DesktopApplications::DesktopApplications()
    : m_locations(standardLocations())
{
}

DesktopApplications::DesktopApplications(Locations locations)
    : m_locations(std::move(locations))
{
}

DesktopApplications::Locations DesktopApplications::standardLocations()
{
    Locations l;
    l.applicationDirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        l.iconDirs << data + QStringLiteral("/icons");
    l.iconDirs << QStringLiteral("/usr/share/pixmaps");
    // The stand-in Shortcuts app's folder names the icons of apps this system does not have.
    l.iconFolder = standInShortcutsFolder() + QStringLiteral("/AppIcons");
    return l;
}

QImage DesktopApplications::themeIcon(const QString& iconName, int size) const
{
    if (m_locations.useSystemTheme && QIcon::hasThemeIcon(iconName)) {
        const QImage image = QIcon::fromTheme(iconName).pixmap(QSize(size, size)).toImage();
        if (!image.isNull())
            return square(image, size);
    }
    // Icon files are read as raster images only (platform/ImageDecoder): the theme's scalable
    // folder holds none.
    static const QStringList sizes = {QStringLiteral("512x512"), QStringLiteral("256x256"), QStringLiteral("128x128"),
                                      QStringLiteral("96x96"), QStringLiteral("64x64"), QStringLiteral("48x48"),
                                      QStringLiteral("32x32")};
    for (const QString& root : m_locations.iconDirs) {
        for (const QString& s : sizes) {
            const QImage image = readIconFile(QStringLiteral("%1/hicolor/%2/apps/%3.png").arg(root, s, iconName), size);
            if (!image.isNull())
                return image;
        }
        // Pixmap folders hold icons directly.
        const QImage image = readIconFile(root + u'/' + iconName + QStringLiteral(".png"), size);
        if (!image.isNull())
            return image;
    }
    return {};
}

QImage DesktopApplications::applicationIcon(const QString& bundleID, int size)
{
    // The identifier becomes part of file paths: check it before it does.
    if (!isValidBundleID(bundleID))
        return {};
    if (!m_locations.iconFolder.isEmpty()) {
        // The folder's icons lie inside it: a link there to a file elsewhere is no icon.
        const QImage image = readIconFileInside(m_locations.iconFolder, bundleID + QStringLiteral(".png"), size);
        if (!image.isNull())
            return image;
    }
    for (const QString& dir : m_locations.applicationDirs) {
        for (const QString& name : {bundleID, bundleID.toLower()}) {
            const QString entry = dir + u'/' + name + QStringLiteral(".desktop");
            if (!QFileInfo(entry).isFile())
                continue;
            const QString icon = desktopEntryIcon(entry);
            if (icon.isEmpty())
                return {};
            if (QDir::isAbsolutePath(icon))
                return readIconFile(icon, size);
            return isValidIconName(icon) ? themeIcon(icon, size) : QImage();
        }
    }
    return {};
}
