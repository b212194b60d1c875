#include "integration/HelperShortcut.h"

#include "integration/LibrarySyncController.h"
#include "integration/ShortcutsEventsBridge.h"
#include "platform/Intents.h"
#include "platform/ScriptHost.h"
#include "platform/Workspace.h"
#include "platform/shortcutsapp/StandInLibrary.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <mutex>

namespace HelperShortcut {

namespace {

std::mutex& locationMutex()
{
    static std::mutex m;
    return m;
}

std::optional<std::optional<QString>>& fixedLocation()
{
    static std::optional<std::optional<QString>> location;
    return location;
}

// The Shortcuts app's error for an action that failed, as its scripting target reports it.
constexpr int actionFailedError = -10000;

ScriptHostResult failed(const QString& message)
{
    return ScriptHostResult::ofError(actionFailedError, message);
}

} // namespace

QString notInstalledMessage()
{
    return QStringLiteral("The \u201C") + name
        + QStringLiteral("\u201D shortcut isn't installed yet. Use File \u203A Install Helper Shortcut first.");
}

std::optional<QString> fileLocation()
{
    {
        std::lock_guard lock(locationMutex());
        if (fixedLocation())
            return *fixedLocation();
    }
    const QDir appDir(QCoreApplication::applicationDirPath());
    // Installed: <prefix>/bin and <prefix>/share/pavorin. A build tree: build/ (or build/tests/)
    // inside the source folder, beside resources/.
    for (const QString& relative : {QStringLiteral("../share/pavorin"), QStringLiteral("../resources"),
                                    QStringLiteral("../../resources")}) {
        const QFileInfo candidate(appDir.filePath(relative + QLatin1Char('/') + fileName));
        if (candidate.isFile())
            return candidate.canonicalFilePath();
    }
    return std::nullopt;
}

void setFileLocationForTesting(std::optional<std::optional<QString>> location)
{
    std::lock_guard lock(locationMutex());
    fixedLocation() = std::move(location);
}

void install(LibrarySyncController& controller)
{
    const std::optional<QString> location = fileLocation();
    if (!location) {
        controller.setLastError(notBundledMessage);
        return;
    }
    Workspace::shared().openFile(*location);
}

void run(LibrarySyncController& controller, std::function<void()> done)
{
    controller.setLastError(std::nullopt);
    QPointer<LibrarySyncController> guard(&controller);
    controller.bridge().runNamed(name, &controller, [guard, done](ShortcutsEventsBridge::RunResult result) {
        if (guard && !result.ok()) {
            const BridgeError& error = result.error();
            guard->setLastError(error.isScript(ShortcutsEventsBridge::noSuchObjectError) ? notInstalledMessage()
                                                                                          : error.description());
        }
        if (done) done();
    });
}

ScriptHostResult playWorkflow(const StandInRunRequest& request, IntentRegistry& registry)
{
    QFile file(QDir(request.folder).filePath(QStringLiteral("library.json")));
    if (file.size() > StandInLibrary::maximumFileSize || !file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("The Shortcuts library could not be read."));
    QString reason;
    const std::optional<StandInLibrary> library = StandInLibrary::parse(file.readAll(), request.folder, &reason);
    if (!library)
        return failed(QStringLiteral("The Shortcuts library could not be read: %1").arg(reason));

    const IntentOutcome begun = registry.performAndWait(QStringLiteral("Begin Pavorin Sync"), {});
    if (!begun.ok())
        return failed(*begun.error);

    QHash<QString, QString> folderOf;
    for (const StandInFolder& folder : library->folders)
        for (const QString& id : folder.shortcutIDs)
            if (!folderOf.contains(id)) folderOf.insert(id, folder.name);

    for (qsizetype i = 0; i < library->shortcuts.size(); ++i) {
        const StandInShortcut& shortcut = library->shortcuts[i];
        QHash<QString, IntentValue> arguments{
            {QStringLiteral("Name"), shortcut.name},
            {QStringLiteral("Identifier"), shortcut.identifier},
            {QStringLiteral("Action Count"), shortcut.actionCount},
            {QStringLiteral("Position"), qint64(i + 1)}, // the repeat index counts from 1
        };
        if (folderOf.contains(shortcut.identifier))
            arguments.insert(QStringLiteral("Shortcuts Folder"), folderOf.value(shortcut.identifier));
        if (!shortcut.iconPath.isEmpty())
            arguments.insert(QStringLiteral("Icon"), IntentFile{shortcut.iconPath});
        const IntentOutcome imported = registry.performAndWait(QStringLiteral("Import Shortcut into Pavorin"), arguments);
        if (!imported.ok())
            return failed(*imported.error);
    }

    const IntentOutcome finished = registry.performAndWait(QStringLiteral("Finish Pavorin Sync"), {});
    if (!finished.ok())
        return failed(*finished.error);
    return ScriptHostResult::ofReply(EventDescriptor::text(finished.value ? IntentRegistry::displayText(*finished.value) : QString()));
}

void registerWorkflow()
{
    StandInWorkflows::registerHandler(workflowHandlerName, [](const StandInRunRequest& request) {
        return playWorkflow(request, IntentRegistry::shared());
    });
}

} // namespace HelperShortcut
