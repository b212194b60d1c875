#pragma once

// Finding an installed application by its bundle identifier ("com.example.Notes") and taking
// its icon. On this system applications are desktop entries named after their identifier,
// whose icons come from the icon theme; a folder of "<identifier>.png" files can
// stand in for applications that have no desktop entry.

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;

    // The icon of the installed application, drawn `size` pixels square; null when no
    // application has that identifier or its icon cannot be read.
    virtual QImage applicationIcon(const QString& bundleID, int size) = 0;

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

    QImage applicationIcon(const QString& bundleID, int size) override;

    static Locations standardLocations();

private:
    QImage themeIcon(const QString& iconName, int size) const;
    Locations m_locations;
};

// Reads a regular image file through platform/ImageDecoder (raster formats only, within its
// bounds), scaled to `size` pixels square; null on any failure.
QImage readIconFile(const QString& path, int size);
// The same for the file `name` of `folder`, which must resolve inside it (platform/BoundedFile).
QImage readIconFileInside(const QString& folder, const QString& name, int size);
