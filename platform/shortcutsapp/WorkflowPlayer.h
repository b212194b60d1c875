#pragma once

// The stand-in Shortcuts app's player of workflows made of actions: a shortcut whose library
// entry says "run": {"handler": "workflow"} has its "workflow" object played when it runs.
// Applications' actions are called through the intent registry on the main thread, one after
// another, each awaited before the next; the player itself runs on the bridge's queue thread
// and holds it until the workflow ends.
//
// The "workflow" object:
//
// { "version": 1,
//   "actions": [
//     { "action": "intent", "intent": "Begin Pavorin Sync" },
//     { "action": "repeatWithEach", "in": "My Shortcuts", "actions": [
//         { "action": "intent", "intent": "Import Shortcut into Pavorin",
//           "parameters": { "Name": { "variable": "Repeat Item", "property": "Name" },
//                           "Position": { "variable": "Repeat Index" },
//                           "Note": "a literal: text, whole number, ISO date or file path" } } ] },
//     { "action": "intent", "intent": "Finish Pavorin Sync" } ] }
//
// "My Shortcuts" is every shortcut of the library, in library order. A shortcut as "Repeat
// Item" has the properties "Name", "Identifier", "Folder" (see folderOfEachShortcut), "Action Count",
// "Icon" (its icon file), "Creation Date" and "Modification Date" (from the app's database,
// "Shortcuts.sqlite" in its folder, else the library entry's "created" and "modified", ISO
// 8601); a property the shortcut does not have leaves its parameter out. "Repeat Index" counts from 1. The run's output is the value of the last action
// that gave one.
//
// The whole workflow is checked before its first action runs, so a damaged one changes nothing.

#include "platform/Intents.h"
#include "platform/ScriptHost.h"

#include <QJsonObject>
#include <QString>

struct StandInLibrary;

namespace WorkflowPlayer {

inline const QString handlerName = QStringLiteral("workflow");

// The error number of a workflow that cannot be played or whose action failed.
inline constexpr int actionFailedError = -10000;

// Registers the player as the stand-in's "workflow" handler, calling actions of `registry`.
void install(IntentRegistry& registry = IntentRegistry::shared());

// Plays `workflow` of the shortcut named `shortcutName` against `library`, the stand-in's in
// `folder` (with `libraryJSON`, the same library's file contents). Call from any thread but the
// main one.
ScriptHostResult play(const QString& shortcutName, const QJsonObject& workflow, const QString& folder,
                      const StandInLibrary& library, const QJsonObject& libraryJSON, IntentRegistry& registry);

} // namespace WorkflowPlayer
