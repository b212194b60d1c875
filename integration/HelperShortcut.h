#pragma once

// The helper shortcut that ships with Pavorin ("Sync Pavorin.shortcut"): finding the file,
// handing it to the Shortcuts app to install, running it by name, and, for the stand-in
// Shortcuts app, the workflow it plays: "Begin Pavorin Sync", then "Import Shortcut into
// Pavorin" once per shortcut with its name, identifier, folder, action count, icon file and
// 1-based position, then "Finish Pavorin Sync".

#include <QString>

#include <functional>
#include <optional>

class IntentRegistry;
class LibrarySyncController;
struct ScriptHostResult;
struct StandInRunRequest;

namespace HelperShortcut {

inline const QString name = QStringLiteral("Sync Pavorin");
inline const QString fileName = QStringLiteral("Sync Pavorin.shortcut");
// The stand-in Shortcuts app plays workflows whose "run" names this handler.
inline const QString workflowHandlerName = QStringLiteral("pavorin.helperSync");

inline const QString notBundledMessage = QStringLiteral("The helper shortcut isn't bundled with this build.");
// The “Sync Pavorin” shortcut isn't installed yet. Use File › Install Helper Shortcut first.
QString notInstalledMessage();

// Where the helper shortcut file lies, or none when this build carries none: beside an
// installed application in share/pavorin/, or in the resources/ folder of a build tree.
std::optional<QString> fileLocation();
// Tests: a fixed location (none: the file is missing); std::nullopt of the outer optional
// restores the search.
void setFileLocationForTesting(std::optional<std::optional<QString>> location);

// Opens the file with the application registered for it, which installs it; sets the
// controller's lastError when the file is missing. The result of opening is not looked at.
void install(LibrarySyncController& controller);
// Clears lastError, runs the helper shortcut by name and waits for its end without blocking;
// a failure ends in lastError. `done` is called on the main thread at the end.
void run(LibrarySyncController& controller, std::function<void()> done = {});

// The workflow: performs the three actions through the registry, one after the other, for the
// shortcuts of the stand-in library in `request.folder`. Runs on the bridge's queue thread
// and waits there for each action.
ScriptHostResult playWorkflow(const StandInRunRequest& request, IntentRegistry& registry);
// Makes the stand-in Shortcuts app play the workflow for the helper shortcut.
void registerWorkflow();

} // namespace HelperShortcut
