#pragma once

// The helper shortcut: a workflow file among the application's resources that the user installs
// into the Shortcuts app once and then runs from Pavorin; while it runs, it calls the three sync
// actions of PavorinIntents.h. Installing and running are operations of the sync controller
// (LibrarySyncController::installHelperShortcut and runHelperShortcut, defined with these).

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace HelperShortcut {

// The name under which it is installed and run in the Shortcuts app.
inline const QString name = QStringLiteral("Sync Pavorin");
inline const QString fileName = QStringLiteral("Sync Pavorin.shortcut");

QString notBundledMessage();
// The \u201C\u2026\u201D shortcut isn't installed yet. Use File \u203A Install Helper Shortcut first.
QString notInstalledMessage();

// The folders searched for the application's resources, in order: "resources" next to the
// program (a build tree) and "share/pavorin" beside its folder (an installation).
QStringList resourceDirectories();
// Tests point the search elsewhere; an empty list restores the default.
void setResourceDirectories(const QStringList& directories);

} // namespace HelperShortcut

// The location of the helper shortcut file, or none when this build carries none.
std::optional<QUrl> helperShortcutURL();
