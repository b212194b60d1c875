#pragma once

// The scripts the program sends to the scripting target "Shortcuts Events", written once: the
// bridge builds them from these texts and the stand-in Shortcuts app recognises them by the
// same texts. The target reads them byte for byte, so not a space may change.

#include <QString>

namespace ShortcutsEventsScripts {

// The whole library in eight parallel lists: names, identifiers, subtitles, colours, input
// flags, action counts, folder names and the identifiers of each folder's shortcuts.
const QString& library();
// Followed by a quoted identifier.
const QString& iconPrefix();
// Followed by a quoted identifier, then by an input clause or nothing.
const QString& runByIdentifierPrefix();
// Followed by a quoted name, then by an input clause or nothing.
const QString& runByNamePrefix();
// An input clause: this, then the quoted input.
const QString& inputKeyword();

} // namespace ShortcutsEventsScripts
