/*
 * Finds the helper shortcut's file, opens it for installation and runs the installed shortcut by
 * name. The folders searched are an override kept behind a mutex or, when that is empty, two paths
 * derived from the program's own folder; the first one holding the file wins. Installing and
 * running both report trouble through the controller's last error.
 */
#include "integration/HelperShortcut.h"

#include "integration/LibrarySyncController.h"
#include "integration/ShortcutsEventsBridge.h"
#include "platform/QuotedText.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace HelperShortcut {

namespace {
std::mutex directoriesMutex;
// Returns a reference to the shared list, so directoriesMutex must be held for as long as it is
// used.
QStringList& overriddenDirectories()
{
    static QStringList directories;
    return directories;
}
} // namespace

QString notBundledMessage()
{
    return QCoreApplication::translate("HelperShortcut", "The helper shortcut isn't bundled with this build.");
}

QString notInstalledMessage()
{
    return QCoreApplication::translate("HelperShortcut",
                                       "The %1 shortcut isn't installed yet. Use File \u203A Install Helper Shortcut first.")
        .arg(curlyQuoted(name));
}

QStringList resourceDirectories()
{
    {
        std::lock_guard lock(directoriesMutex);
        // The copy for the caller is made before the lock is released, so a later change of the
        // list cannot reach it.
        if (!overriddenDirectories().isEmpty())
            return overriddenDirectories();
    }
    const QString programDir = QCoreApplication::applicationDirPath();
    // A program in /opt/app/bin gives /opt/app/bin/resources and then /opt/app/share/pavorin.
    return {QDir(programDir).filePath(QStringLiteral("resources")),
            QDir::cleanPath(programDir + QStringLiteral("/../share/pavorin"))};
}

void setResourceDirectories(const QStringList& directories)
{
    std::lock_guard lock(directoriesMutex);
    overriddenDirectories() = directories;
}

} // namespace HelperShortcut

std::optional<QUrl> helperShortcutURL()
{
    for (const QString& dir : HelperShortcut::resourceDirectories()) {
        const QFileInfo file(QDir(dir).filePath(HelperShortcut::fileName));
        // A folder of that name does not count; the search goes on.
        if (file.isFile())
            return QUrl::fromLocalFile(file.absoluteFilePath());
    }
    return std::nullopt;
}

void LibrarySyncController::installHelperShortcut()
{
    const std::optional<QUrl> url = helperShortcutURL();
    if (!url) {
        setLastError(HelperShortcut::notBundledMessage());
        return;
    }
    // The Shortcuts app completes the installation; whether it took the file is its business.
    Workspace::shared().openFile(url->toLocalFile());
}

void LibrarySyncController::runHelperShortcut(std::function<void()> done)
{
    // Clears an earlier message, so that one left after the run comes from the run.
    setLastError(std::nullopt);
    // The run holds the bridge's queue until the helper ends; the actions it calls meanwhile
    // run on the main thread, which keeps going.
    bridge().runNamed(HelperShortcut::name, this, [this, done](ShortcutsEventsBridge::RunResult result) {
        if (!result.ok()) {
            const BridgeError& error = result.error();
            setLastError(error.isScript(ShortcutsEventsBridge::noSuchObjectError) ? HelperShortcut::notInstalledMessage()
                                                                                  : error.description());
        }
        // Called after a failure too, with the error already set.
        if (done)
            done();
    });
}
