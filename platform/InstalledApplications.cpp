/*
 * Finds an application's icon by bundle ID and gives it as a square image of the wanted size.
 * applicationIcon looks in the icon folder, then in desktop entries, whose Icon key leads to a
 * file or to themeIcon. Decoded icon-folder files are kept in IconFiles with the stamp they were
 * read at; prepareIcons fills that store on a pool thread ahead of time, and applicationIcon
 * decodes on the calling thread what it does not find there. Both share the store under its lock;
 * icons found through desktop entries are not kept in it.
 */
#include "platform/InstalledApplications.h"

#include "platform/AsciiText.h"
#include "platform/BoundedFile.h"
#include "platform/ImageDecoder.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QPainter>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>
#include <optional>

namespace {

// Bounds the requested size and either side of a source image; a square of this size takes 64 MiB.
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
            // Other groups, such as desktop actions, can have Icon keys of their own; those are
            // skipped.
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
        // Ends the search even when an Icon line came earlier.
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return {};
        // An exact match, so Icon[de] is not taken; of several Icon lines the last one counts.
        if (key == QLatin1String("Icon"))
            icon = value;
    }
    return icon;
}

// Fits the image inside the square, enlarging a small one, and centres it on transparent pixels:
// 64 by 32 at size 48 becomes 48 by 24, drawn 12 down. A null image stays null, which callers read
// as "no icon here".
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

QImage DesktopApplications::decodeIcon(const QByteArray& bytes, int size)
{
    if (size <= 0 || size > kMaxIconPixels)
        return {};
    ImageDecoder::Limits limits;
    limits.maxSide = kMaxIconPixels;
    limits.scaleTo = QSize(size, size);
    return square(ImageDecoder::decode(bytes, limits).value_or(QImage()), size);
}

// Held by shared pointer, so a pool task can go on using it after its DesktopApplications is gone.
// The mutex covers the map and the decoder. There is one entry per name: decoding at another size
// replaces the one before.
struct DesktopApplications::IconFiles {
    struct Decoded {
        FileStamp stamp;
        int size = 0;
        QImage image; // null: the file did not decode
    };
    QMutex mutex;
    QHash<QString, Decoded> byName;
    Decoder decoder = &DesktopApplications::decodeIcon;

    // The icon decoded from `name` at this stamp and size, if it was.
    std::optional<QImage> decoded(const QString& name, const FileStamp& stamp, int size)
    {
        const QMutexLocker lock(&mutex);
        const auto it = byName.constFind(name);
        // A changed file or another size counts as not decoded. An entry with a null image is
        // still an answer, so a file that does not decode is not tried again while its stamp and
        // the size stay the same.
        if (it == byName.constEnd() || it->stamp != stamp || it->size != size)
            return std::nullopt;
        return it->image;
    }

    // Reads and decodes the file, and remembers the result under the stamp it was read at.
    QImage decode(const QString& folder, const QString& name, int size)
    {
        // The folder's icons lie inside it: a link there to a file elsewhere is no icon.
        const RegularFileRead file = readRegularFileInside(folder, name, ImageDecoder::kMaxImageBytes);
        Decoder decode;
        {
            // The decoder is copied out and run without the lock, so a slow decode does not hold
            // up lookups from another thread.
            const QMutexLocker lock(&mutex);
            decode = decoder;
        }
        QImage image = file.ok() ? decode(file.bytes, size) : QImage();
        // A file too large to read has its stamp too: it is not read again until it changes.
        if (file.ok() || file.status == RegularFileRead::Status::TooLarge) {
            const QMutexLocker lock(&mutex);
            byName.insert(name, {file.stamp, size, image});
        }
        return image;
    }
};

// Has nothing to prepare, yet queues the callback instead of calling it, so it runs from the
// application's event loop and not inside this call.
void InstalledApplications::prepareIcons(const QStringList&, int, std::function<void()> ready)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(ready), Qt::QueuedConnection);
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
    : DesktopApplications(standardLocations())
{
}

DesktopApplications::DesktopApplications(Locations locations)
    : m_locations(std::move(locations))
    , m_iconFiles(std::make_shared<IconFiles>())
{
}

// An empty decoder brings the default back. Icons already kept are not dropped, so a new decoder
// takes effect on files decoded from now on.
void DesktopApplications::setDecoder(Decoder decoder)
{
    const QMutexLocker lock(&m_iconFiles->mutex);
    m_iconFiles->decoder = decoder ? std::move(decoder) : Decoder(&DesktopApplications::decodeIcon);
}

// The stamps are checked on the calling thread, without opening the files; reading and decoding
// what is not up to date goes to the pool. The callback is queued in either case.
void DesktopApplications::prepareIcons(const QStringList& bundleIDs, int size, std::function<void()> ready)
{
    QStringList names;
    if (!m_locations.iconFolder.isEmpty()) {
        for (const QString& bundleID : bundleIDs) {
            const QString name = bundleID + QStringLiteral(".png");
            if (!isValidBundleID(bundleID) || names.contains(name))
                continue;
            const std::optional<FileStamp> stamp = regularFileStampInside(m_locations.iconFolder, name);
            if (stamp && !m_iconFiles->decoded(name, *stamp, size))
                names << name;
        }
    }
    if (names.isEmpty())
        return InstalledApplications::prepareIcons(bundleIDs, size, std::move(ready));
    // The program's end waits for the pool's threads: files not decoded when it quits are not.
    static std::atomic<bool> quitting{false};
    static const QMetaObject::Connection quit = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                                                 [] { quitting = true; });
    QThreadPool::globalInstance()->start([files = m_iconFiles, folder = m_locations.iconFolder, names, size,
                                          ready = std::move(ready)]() mutable {
        for (const QString& name : std::as_const(names)) {
            // Checked between files, so a decode under way still finishes.
            if (quitting)
                break;
            files->decode(folder, name, size);
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(ready), Qt::QueuedConnection);
    });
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

// The system theme comes first, when it is in use, then the icon folders in order. Within a folder
// the largest size wins, but an earlier folder wins over a later one: its 32x32 icon beats a later
// 512x512.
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
        const QString name = bundleID + QStringLiteral(".png");
        if (const std::optional<FileStamp> stamp = regularFileStampInside(m_locations.iconFolder, name)) {
            std::optional<QImage> image = m_iconFiles->decoded(name, *stamp, size);
            if (!image)
                image = m_iconFiles->decode(m_locations.iconFolder, name, size);
            // A null image, kept or fresh, falls through to the desktop entries.
            if (!image->isNull())
                return *image;
        }
    }
    for (const QString& dir : m_locations.applicationDirs) {
        // File names may be case-sensitive: org.Example.App is tried first, then org.example.app.
        for (const QString& name : {bundleID, bundleID.toLower()}) {
            const QString entry = dir + u'/' + name + QStringLiteral(".desktop");
            if (!QFileInfo(entry).isFile())
                continue;
            const QString icon = desktopEntryIcon(entry);
            // The first entry found settles the matter: a hidden one, or one without an icon,
            // gives no icon even if a later folder has another entry for the same application.
            if (icon.isEmpty())
                return {};
            if (QDir::isAbsolutePath(icon))
                return readIconFile(icon, size);
            // The name becomes part of a path in themeIcon, so it is checked first, as the bundle
            // ID was.
            return isValidIconName(icon) ? themeIcon(icon, size) : QImage();
        }
    }
    return {};
}
