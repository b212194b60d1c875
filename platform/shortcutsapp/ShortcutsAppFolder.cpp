#include "platform/shortcutsapp/ShortcutsAppFolder.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

// The sample library lives in this library's own resources, so every program that can run a
// stand-in also carries the sample, installed or not.
static void initSampleResources()
{
    Q_INIT_RESOURCE(sample_shortcuts);
}

QString sampleShortcutsLibrary()
{
    initSampleResources();
    return QStringLiteral(":/sample-shortcuts");
}

QString standInShortcutsFolder()
{
    const QString fromEnvironment = qEnvironmentVariable(shortcutsFolderEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    const QString fromDefaults = UserDefaults::standard().value(shortcutsFolderDefaultsKey).toString();
    if (!fromDefaults.isEmpty())
        return QDir(fromDefaults).absolutePath();
    const QString folder = pavorinDataDirectory() + QStringLiteral("/Shortcuts");
    if (!QFileInfo::exists(folder))
        installSampleShortcutsLibrary(folder);
    return folder;
}

bool installSampleShortcutsLibrary(const QString& folder)
{
    const QString source = sampleShortcutsLibrary();
    if (!QDir().mkpath(folder))
        return false;
    bool ok = true;
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString relative = QDir(source).relativeFilePath(from);
        const QString to = QDir(folder).filePath(relative);
        if (QFileInfo::exists(to))
            continue;
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(from, to)) {
            ok = false;
            continue;
        }
        // Files copied out of resources are read-only; the stand-in's library is the user's to edit.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return ok;
}
