#pragma once

// Where the stand-in Shortcuts app keeps its library, and the sample library a newcomer
// starts with.

#include <QString>

// The environment variable and the user default that point at another stand-in folder.
inline constexpr char shortcutsFolderEnvironmentVariable[] = "PAVORIN_SHORTCUTS_DIR";
inline const QString shortcutsFolderDefaultsKey = QStringLiteral("standInShortcutsFolder");

// $PAVORIN_SHORTCUTS_DIR, else the user default "standInShortcutsFolder", else the folder
// "Shortcuts" in pavorinDataDirectory(), which receives a copy of the sample library the
// first time it is used (when it does not exist yet).
QString standInShortcutsFolder();

// The sample library built into the program (a Qt resource folder).
QString sampleShortcutsLibrary();

// Copies the sample library into `folder` (created when needed), replacing nothing that is
// there already. False when a file could not be written.
bool installSampleShortcutsLibrary(const QString& folder);
