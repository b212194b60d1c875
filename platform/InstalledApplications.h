#pragma once

// Finding an installed application by its bundle identifier ("com.example.Notes") and taking
// its icon. On this system applications are desktop entries named after their identifier,
// whose icons come from the icon theme; a folder of "<identifier>.png" files can
// stand in for applications that have no desktop entry.

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;

    // The icon of the installed application, drawn `size` pixels square; null when no
    // application has that identifier or its icon cannot be read.
    virtual QImage applicationIcon(const QString& bundleID, int size) = 0;

    // Decodes off the main thread the icon files that applicationIcon() would read for these
    // identifiers and has not decoded since they last changed, so that it then decodes none of
    // them itself; `ready` runs later on the main thread. Without such files it only runs
    // `ready`.
    virtual void prepareIcons(const QStringList& bundleIDs, int size, std::function<void()> ready);

    // The process's applications: the desktop entries of the user's and the system's data folders.
    static InstalledApplications& current();
    static void setCurrent(std::unique_ptr<InstalledApplications> applications);

    // Letters, digits, '.', '-' and '_', starting with a letter or digit, no "..": safe to use as
    // a file name.
    static bool isValidBundleID(const QString& bundleID);
};

class DesktopApplications : public InstalledApplications {
public:
    struct Locations {
        QStringList applicationDirs; // folders of .desktop files, most important first
        QStringList iconDirs;        // icon theme roots ("…/share/icons") and pixmap folders
        QString iconFolder;          // optional: "<identifier>.png" files (any raster format inside)
        bool useSystemTheme = true;  // ask the platform's icon theme before iconDirs
    };

    // The standard locations of this user and system, and the stand-in Shortcuts app's
    // "AppIcons" folder.
    DesktopApplications();
    explicit DesktopApplications(Locations locations);

    // The icon folder's files are decoded once for each change of their stamp (size, times,
    // file identity), the ones that fail to decode too; prepareIcons() does it on a pool thread.
    // A file not prepared is decoded here when asked for.
    QImage applicationIcon(const QString& bundleID, int size) override;
    void prepareIcons(const QStringList& bundleIDs, int size, std::function<void()> ready) override;

    static Locations standardLocations();

    // How an icon file's bytes become an icon `size` pixels square (null when they do not):
    // decodeIcon() unless replaced. Called on any thread.
    using Decoder = std::function<QImage(const QByteArray& bytes, int size)>;
    void setDecoder(Decoder decoder);
    static QImage decodeIcon(const QByteArray& bytes, int size);

private:
    struct IconFiles;
    QImage themeIcon(const QString& iconName, int size) const;
    Locations m_locations;
    // Shared with the pool tasks that decode into it.
    std::shared_ptr<IconFiles> m_iconFiles;
};

// Reads a regular image file through platform/ImageDecoder (raster formats only, within its
// bounds), scaled to `size` pixels square; null on any failure.
QImage readIconFile(const QString& path, int size);

