/*
 * Holds the AppleScript texts that list the shortcuts, fetch an icon and run a shortcut, each in a
 * function-local static built on the first call and handed out by reference. A run script is
 * joined from pieces, for example the identifier prefix, "A1" in quotes, the input keyword and
 * "hello" in quotes.
 */
#include "platform/ShortcutsEventsScripts.h"

namespace ShortcutsEventsScripts {

const QString& library()
{
    // The first six lists pair up by position: item 3 of each describes the same shortcut. Item i
    // of memberships belongs to item i of folderNames, because both follow the folder order.
    static const QString script = QStringLiteral(
        "tell application \"Shortcuts Events\"\n"
        "    set theNames to name of every shortcut\n"
        "    set theIDs to id of every shortcut\n"
        "    set theSubtitles to subtitle of every shortcut\n"
        "    set theColors to color of every shortcut\n"
        "    set theInputs to accepts input of every shortcut\n"
        "    set theCounts to action count of every shortcut\n"
        "    set folderNames to name of every folder\n"
        "    set memberships to {}\n"
        "    -- Index access only: the sandbox's scripting-targets grant rejects folder references and \"folder id\" lookups.\n"
        "    repeat with i from 1 to count of folders\n"
        "        set end of memberships to id of every shortcut of folder i\n"
        "    end repeat\n"
        "    return {theNames, theIDs, theSubtitles, theColors, theInputs, theCounts, folderNames, memberships}\n"
        "end tell");
    return script;
}

const QString& iconPrefix()
{
    static const QString prefix = QStringLiteral("tell application \"Shortcuts Events\" to get icon of shortcut id ");
    return prefix;
}

const QString& runByIdentifierPrefix()
{
    static const QString prefix = QStringLiteral("tell application \"Shortcuts Events\" to run shortcut id ");
    return prefix;
}

const QString& runByNamePrefix()
{
    static const QString prefix = QStringLiteral("tell application \"Shortcuts Events\" to run shortcut ");
    return prefix;
}

const QString& inputKeyword()
{
    // The spaces at both ends separate the clause from the quoted values around it.
    static const QString keyword = QStringLiteral(" with input ");
    return keyword;
}

} // namespace ShortcutsEventsScripts
