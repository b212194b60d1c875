// Script texts, quoting and error descriptions of the Shortcuts Events bridge.

#include "integration/ShortcutsEventsBridge.h"

#include <gtest/gtest.h>

namespace {

// The target reads the script byte for byte: every byte of it is pinned here, and only here
// (the stand-in recognises the bridge's own text).
TEST(BridgeScripts, LibraryScriptIsTheFixedText)
{
    // In a raw string the line breaks, the indentation and the script's own comment line all
    // belong to the pinned text, so reformatting it breaks the test. The order in the last
    // "return" is the order in which parseLibrary() expects its eight lists.
    const char* const pinned = R"(tell application "Shortcuts Events"
    set theNames to name of every shortcut
    set theIDs to id of every shortcut
    set theSubtitles to subtitle of every shortcut
    set theColors to color of every shortcut
    set theInputs to accepts input of every shortcut
    set theCounts to action count of every shortcut
    set folderNames to name of every folder
    set memberships to {}
    -- Index access only: the sandbox's scripting-targets grant rejects folder references and "folder id" lookups.
    repeat with i from 1 to count of folders
        set end of memberships to id of every shortcut of folder i
    end repeat
    return {theNames, theIDs, theSubtitles, theColors, theInputs, theCounts, folderNames, memberships}
end tell)";
    EXPECT_EQ(ShortcutsEventsBridge::libraryScript().toUtf8(), QByteArray(pinned));
}

TEST(BridgeScripts, PrefixesHaveTheirExactLengths)
{
    // The prefixes end in a space, which the lengths include, because the quoted literal follows
    // directly. All three begin with the same 39 characters up to "to "; "run shortcut " adds 13
    // for 52, "id " makes it 55, and "get icon of shortcut id " adds 24 for 63.
    EXPECT_EQ(ShortcutsEventsBridge::iconScriptPrefix.toUtf8().size(), 63);
    EXPECT_EQ(ShortcutsEventsBridge::runByIdentifierScriptPrefix.toUtf8().size(), 55);
    EXPECT_EQ(ShortcutsEventsBridge::runByNameScriptPrefix.toUtf8().size(), 52);
}

struct QuotingCase {
    friend void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    QString text;
    // Includes the enclosing quotes, so even an empty text gives two characters.
    QString literal;
};

class BridgeQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(BridgeQuoting, MakesAnAppleScriptStringLiteral)
{
    EXPECT_EQ(ShortcutsEventsBridge::quoted(GetParam().text), GetParam().literal);
}

// Backslashes and quotes are the two characters that get escaped; line breaks, tabs and characters
// outside ASCII pass unchanged. In the last case the text tries to end the literal and add a
// command, but each inner quote gets a backslash, so all of it stays part of the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeQuoting,
    ::testing::Values(
        QuotingCase{"empty", QString(), QStringLiteral("\"\"")},
        QuotingCase{"plain", QStringLiteral("Morning Report"), QStringLiteral("\"Morning Report\"")},
        QuotingCase{"quote", QStringLiteral("Say \"hi\""), QStringLiteral("\"Say \\\"hi\\\"\"")},
        QuotingCase{"backslash", QStringLiteral("a\\b"), QStringLiteral("\"a\\\\b\"")},
        // Backslashes are doubled first, so the escape of the quote is not doubled again.
        QuotingCase{"backslashThenQuote", QStringLiteral("\\\""), QStringLiteral("\"\\\\\\\"\"")},
        QuotingCase{"lineBreaksPass", QStringLiteral("one\ntwo\r\tthree"), QStringLiteral("\"one\ntwo\r\tthree\"")},
        QuotingCase{"unicode", QStringLiteral("Caf\u00e9 \u2603 \U0001F600"), QStringLiteral("\"Caf\u00e9 \u2603 \U0001F600\"")},
        QuotingCase{"injectionStaysInside", QStringLiteral("x\" & (do shell script \"rm\") & \""),
                    QStringLiteral("\"x\\\" & (do shell script \\\"rm\\\") & \\\"\"")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BridgeQuoting, BackslashQuoteNameIsSixCharacters)
{
    // The input is a backslash and a quote. Each becomes two characters and the enclosing quotes
    // add two, which makes six. Escaping the quote first would double its new backslash as well
    // and give seven.
    const QString literal = ShortcutsEventsBridge::quoted(QStringLiteral("\\\""));
    EXPECT_EQ(literal.size(), 6);
    EXPECT_EQ(literal, QStringLiteral("\"\\\\\\\"\""));
}

TEST(BridgeScripts, InputClause)
{
    // No input and an empty input both leave the clause out, while a single space is input and is
    // passed on. The clause brings its own leading space, so it can be appended straight to a
    // script.
    EXPECT_EQ(ShortcutsEventsBridge::inputClause(std::nullopt), QString());
    EXPECT_EQ(ShortcutsEventsBridge::inputClause(QString()), QString());
    EXPECT_EQ(ShortcutsEventsBridge::inputClause(QStringLiteral(" ")), QStringLiteral(" with input \" \""));
    EXPECT_EQ(ShortcutsEventsBridge::inputClause(QStringLiteral("a\"b")), QStringLiteral(" with input \"a\\\"b\""));
}

TEST(BridgeScripts, OneLiners)
{
    EXPECT_EQ(ShortcutsEventsBridge::iconScript(QStringLiteral("ABC-1")),
              QStringLiteral("tell application \"Shortcuts Events\" to get icon of shortcut id \"ABC-1\""));
    // The second argument is a finished clause and is appended as it is; passing raw input there
    // would put unquoted text into the script.
    EXPECT_EQ(ShortcutsEventsBridge::runByIdentifierScript(QStringLiteral("ABC-1"),
                                                           ShortcutsEventsBridge::inputClause(QStringLiteral("x"))),
              QStringLiteral("tell application \"Shortcuts Events\" to run shortcut id \"ABC-1\" with input \"x\""));
    // With an empty clause the script ends right at the closing quote, with no trailing space.
    EXPECT_EQ(ShortcutsEventsBridge::runByNameScript(QStringLiteral("My \"Best\""), QString()),
              QStringLiteral("tell application \"Shortcuts Events\" to run shortcut \"My \\\"Best\\\"\""));
}

struct DescriptionCase {
    friend void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    BridgeError error;
    QString description;
};

class BridgeErrorDescription : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(BridgeErrorDescription, IsTheUserFacingText)
{
    // Compared as an optional, so an error without a description fails here instead of passing as
    // an empty text.
    EXPECT_EQ(GetParam().error.errorDescription(), std::optional<QString>(GetParam().description));
}

// -10004, -1743 and -600 have fixed texts and drop the script's own message, hence "ignored". Any
// other number shown, zero and positive ones included, gives the message followed by the number in
// parentheses: 42 with "m" becomes "m (42)".
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeErrorDescription,
    ::testing::Values(
        DescriptionCase{"unexpectedReply", BridgeError::unexpectedReply(),
                        QStringLiteral("Shortcuts returned a reply Pavorin didn't understand.")},
        DescriptionCase{"sandbox", BridgeError::script(-10004, QStringLiteral("ignored")),
                        QStringLiteral("Shortcuts doesn't allow this from a sandboxed app.")},
        DescriptionCase{"automation", BridgeError::script(-1743, QStringLiteral("ignored")),
                        QStringLiteral("Pavorin isn't allowed to control Shortcuts. Enable it under System Settings "
                                       "\u203A Privacy & Security \u203A Automation.")},
        DescriptionCase{"unavailable", BridgeError::script(-600, QStringLiteral("ignored")),
                        QStringLiteral("Shortcuts Events isn't available on this Mac.")},
        DescriptionCase{"other", BridgeError::script(-1728, QStringLiteral("Can't get shortcut \"X\".")),
                        QStringLiteral("Can't get shortcut \"X\". (-1728)")},
        DescriptionCase{"zero", BridgeError::script(0, QStringLiteral("Unknown AppleScript error")),
                        QStringLiteral("Unknown AppleScript error (0)")},
        DescriptionCase{"positive", BridgeError::script(42, QStringLiteral("m")), QStringLiteral("m (42)")}),
    [](const auto& info) { return std::string(info.param.label); });

struct ErrorInfoCase {
    friend void PrintTo(const ErrorInfoCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    // Keyed like the error information a script host supplies; either entry may be absent or hold
    // another type.
    QVariantMap info;
    int number;
    QString message;
};

class BridgeErrorInfo : public ::testing::TestWithParam<ErrorInfoCase> {};

TEST_P(BridgeErrorInfo, FillsWhatIsAbsentOrOfTheWrongType)
{
    const BridgeError error = ShortcutsEventsBridge::errorFromInfo(GetParam().info);
    // Whatever the map lacks, the result is a script error and never the unexpected-reply one.
    EXPECT_TRUE(error.isScript());
    EXPECT_EQ(error.number, GetParam().number);
    EXPECT_EQ(error.message, GetParam().message);
}

// Taken from the host's constants, so the test follows a change of the key texts.
const QString numberKey{ScriptHost::errorNumberKey};
const QString messageKey{ScriptHost::errorMessageKey};
const QString unknown = QStringLiteral("Unknown AppleScript error");

// Number and message are judged separately, so one bad entry doesn't discard the other. A missing
// number becomes 0 and a missing message the standard text. Types aren't converted: the text
// "-600" gives 0, and the number 5 as a message gives the standard text. A 64-bit value is
// accepted when it fits an int, as -10004 does; 2 to the power of 40 doesn't fit and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeErrorInfo,
    ::testing::Values(
        ErrorInfoCase{"both", {{numberKey, -1728}, {messageKey, QStringLiteral("gone")}}, -1728, QStringLiteral("gone")},
        ErrorInfoCase{"empty", {}, 0, unknown},
        ErrorInfoCase{"noNumber", {{messageKey, QStringLiteral("m")}}, 0, QStringLiteral("m")},
        ErrorInfoCase{"noMessage", {{numberKey, -600}}, -600, unknown},
        ErrorInfoCase{"numberAsText", {{numberKey, QStringLiteral("-600")}, {messageKey, 5}}, 0, unknown},
        ErrorInfoCase{"numberTooLarge", {{numberKey, qlonglong(1) << 40}}, 0, unknown},
        ErrorInfoCase{"longLong", {{numberKey, qlonglong(-10004)}}, -10004, unknown}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
