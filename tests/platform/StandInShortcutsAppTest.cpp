// The stand-in Shortcuts app: the scripts it understands, its replies, its error switches,
// damaged libraries, runs, workflow handlers, installs and opened URLs.

#include "platform/ShortcutsEventsScripts.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"
#include "platform/shortcutsapp/TiffWriter.h"
#include "support/OutsideFileKinds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Prefix of the hand-written scripts meant for the right application. The texts are matched
// exactly, down to letter case and spacing, so the single space at its end is the one before the
// command.
const QString tell = QStringLiteral("tell application \"Shortcuts Events\" to ");

// Takes `extra` by value and adds the two keys last, so an "id" or "name" already in `extra` is
// replaced by the arguments.
QJsonObject shortcut(const QString& id, const QString& name, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("id"), id);
    extra.insert(QStringLiteral("name"), name);
    return extra;
}

class StandInApp : public ::testing::Test {
protected:
    // The five shortcuts go from fully described (ID-1) to having only an identifier and a name
    // (ID-5), so that defaults are tested beside given values. A fatal failure here keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QImage icon(8, 8, QImage::Format_ARGB32);
        icon.fill(QColor(10, 200, 30));
        ASSERT_TRUE(icon.save(dir.filePath(QStringLiteral("icon.png"))));
        // Tests address these entries by their place, counted from 1, and expect five shortcuts
        // and two folders. Adding or reordering entries changes the expected counts and indexes
        // below.
        library = QJsonObject{
            {QStringLiteral("shortcuts"),
             QJsonArray{
                 shortcut(QStringLiteral("ID-1"), QStringLiteral("Echo"),
                          {{QStringLiteral("subtitle"), QStringLiteral("Says it back")},
                           {QStringLiteral("color"), QJsonArray{65535, 32768, 0}},
                           {QStringLiteral("acceptsInput"), true},
                           {QStringLiteral("actionCount"), 3},
                           {QStringLiteral("icon"), QStringLiteral("icon.png")},
                           {QStringLiteral("run"), QJsonObject{{QStringLiteral("output"), QStringLiteral("You said {input}")}}}}),
                 shortcut(QStringLiteral("ID-2"), QStringLiteral("Say \"hi\" \\ caf\u00e9"),
                          {{QStringLiteral("color"), QJsonArray{70000, -5, 3}},
                           {QStringLiteral("run"), QJsonObject{{QStringLiteral("output"), QJsonArray{QStringLiteral("a"), QJsonValue(), QStringLiteral("b")}}}}}),
                 shortcut(QStringLiteral("ID-3"), QStringLiteral("Report"),
                          {{QStringLiteral("icon"), QStringLiteral("icon.png")},
                           {QStringLiteral("iconForm"), QStringLiteral("tiff")},
                           {QStringLiteral("run"), QJsonObject{{QStringLiteral("file"), QStringLiteral("out/report.txt")}}}}),
                 shortcut(QStringLiteral("ID-4"), QStringLiteral("Broken"),
                          {{QStringLiteral("run"), QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("number"), -1}, {QStringLiteral("message"), QStringLiteral("It broke.")}}}}}}),
                 shortcut(QStringLiteral("ID-5"), QStringLiteral("Quiet")),
             }},
            {QStringLiteral("folders"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Work")},
                                    {QStringLiteral("shortcuts"), QJsonArray{QStringLiteral("ID-1"), QStringLiteral("ID-3")}}},
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("Empty")}}}},
        };
        write();
    }

    // Replaces the whole file. QFile buffers its writes, and its destructor at the end of this
    // function flushes and closes, so a script run afterwards reads complete contents.
    void write(const QJsonObject& root)
    {
        QFile f(dir.filePath(QStringLiteral("library.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
    }
    void write() { write(library); }
    // Puts bytes on disk that need not be JSON. `library` stays as it was, so a later write()
    // would bring the fixture's own contents back.
    void writeRaw(const QByteArray& bytes)
    {
        QFile f(dir.filePath(QStringLiteral("library.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Replaces the whole "errors" object, so switches from an earlier call do not add up with the
    // new ones.
    void setErrors(const QJsonObject& errors)
    {
        library.insert(QStringLiteral("errors"), errors);
        write();
    }

    ScriptHostResult run(const QString& source) { return app.execute(source); }

    QTemporaryDir dir;
    QJsonObject library;
    // Constructed before SetUp() has written library.json, so the constructor has to cope with a
    // folder that is still empty.
    StandInShortcutsApp app{dir.path()};
};

// Gives 0 when the result carries no number, so a comparison with a nonzero code also fails if the
// script was answered without an error.
int errorNumber(const ScriptHostResult& r)
{
    return r.errorInfo.value(QString(ScriptHost::errorNumberKey)).toInt();
}

QString errorMessage(const ScriptHostResult& r)
{
    return r.errorInfo.value(QString(ScriptHost::errorMessageKey)).toString();
}

// --- Which texts are scripts ---

struct ShapeCase {
    // googletest finds this through argument-dependent lookup and prints the label for a failing
    // case instead of dumping the bytes of the struct.
    friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    QString source;
    bool understood;
};

// WithParamInterface adds only GetParam(). TestWithParam would bring in a second ::testing::Test
// base beside the one StandInApp already has.
class StandInScriptShapes : public StandInApp, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(StandInScriptShapes, UnderstandsOnlyTheFourScripts)
{
    const ScriptHostResult r = run(GetParam().source);
    if (GetParam().understood) {
        // Understood does not mean successful: an error of another kind still shows that the text
        // was recognised as a script. Only the syntax error counts as not understood.
        EXPECT_TRUE(r.status == ScriptHostResult::Status::Reply
                    || (r.status == ScriptHostResult::Status::Error && errorNumber(r) != StandInShortcutsApp::syntaxError))
            << errorMessage(r).toStdString();
    } else {
        ASSERT_EQ(r.status, ScriptHostResult::Status::Error);
        EXPECT_EQ(errorNumber(r), StandInShortcutsApp::syntaxError);
    }
}

// Most refused texts are one small step away from an accepted one: a line feed at the end, tabs
// for four spaces, a doubled space, a second input. The library script is thus compared as a
// whole, not loosely parsed. Labels become part of the test names, so they must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInScriptShapes,
    ::testing::Values(
        ShapeCase{"library", ShortcutsEventsScripts::library(), true},
        ShapeCase{"libraryWithFinalLineFeed", ShortcutsEventsScripts::library() + QLatin1Char('\n'), false},
        ShapeCase{"libraryWithTabs", QString(ShortcutsEventsScripts::library()).replace(QStringLiteral("    "), QStringLiteral("\t")), false},
        ShapeCase{"icon", tell + QStringLiteral("get icon of shortcut id \"ID-1\""), true},
        ShapeCase{"iconWithInput", tell + QStringLiteral("get icon of shortcut id \"ID-1\" with input \"x\""), false},
        ShapeCase{"iconUnquoted", tell + QStringLiteral("get icon of shortcut id ID-1"), false},
        ShapeCase{"iconUnterminated", tell + QStringLiteral("get icon of shortcut id \"ID-1"), false},
        ShapeCase{"iconTrailingText", tell + QStringLiteral("get icon of shortcut id \"ID-1\" & \"x\""), false},
        ShapeCase{"runByID", tell + QStringLiteral("run shortcut id \"ID-1\""), true},
        ShapeCase{"runByIDWithInput", tell + QStringLiteral("run shortcut id \"ID-1\" with input \"x\""), true},
        ShapeCase{"runByIDInputUnquoted", tell + QStringLiteral("run shortcut id \"ID-1\" with input x"), false},
        ShapeCase{"runByIDDoubleSpace", tell + QStringLiteral("run shortcut id  \"ID-1\""), false},
        ShapeCase{"runByName", tell + QStringLiteral("run shortcut \"Echo\""), true},
        ShapeCase{"runByNameEscapes", tell + QStringLiteral("run shortcut \"Say \\\"hi\\\" \\\\ caf\u00e9\""), true},
        ShapeCase{"runByNameBadEscape", tell + QStringLiteral("run shortcut \"a\\qb\""), false},
        ShapeCase{"runByNameTwoInputs", tell + QStringLiteral("run shortcut \"Echo\" with input \"a\" with input \"b\""), false},
        ShapeCase{"otherApplication", QStringLiteral("tell application \"Finder\" to run shortcut \"Echo\""), false},
        ShapeCase{"lowerCase", QStringLiteral("tell application \"shortcuts events\" to run shortcut \"Echo\""), false},
        ShapeCase{"shell", QStringLiteral("do shell script \"rm -rf ~\""), false},
        ShapeCase{"empty", QString(), false}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The literal reader (the stand-in's own, independent of the bridge) ---

struct LiteralCase {
    friend void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    QString text;
    // Empty optional: the text is not a complete, valid literal and must be refused.
    std::optional<QString> value;
    // Index just past the closing quote. In `"ab" rest` the quotes are at 0 and 3, so it is 4. It
    // is compared only when a value is expected, so the 0 in refused rows claims nothing.
    qsizetype end;
};

class StandInLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(StandInLiteral, ReadsAppleScriptStringLiterals)
{
    // Goes in as the index of the opening quote and comes back as the place where reading of the
    // rest of the script can go on.
    qsizetype pos = 0;
    EXPECT_EQ(readAppleScriptStringLiteral(GetParam().text, &pos), GetParam().value);
    if (GetParam().value)
        EXPECT_EQ(pos, GetParam().end);
}

// Offsets count characters of the script, not of the value or of the C++ source. In "escapes" the
// script holds a quote, two backslashes, a backslash with a quote, and a closing quote: six
// characters that give a value of two. "named" has eleven: two quotes, three letters and three
// escapes of two characters each.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInLiteral,
    ::testing::Values(LiteralCase{"empty", QStringLiteral("\"\""), QString(), 2},
                      LiteralCase{"plain", QStringLiteral("\"ab\" rest"), QStringLiteral("ab"), 4},
                      LiteralCase{"escapes", QStringLiteral("\"\\\\\\\"\""), QStringLiteral("\\\""), 6},
                      LiteralCase{"named", QStringLiteral("\"a\\tb\\nc\\r\""), QStringLiteral("a\tb\nc\r"), 11},
                      LiteralCase{"rawLineBreak", QStringLiteral("\"a\nb\""), QStringLiteral("a\nb"), 5},
                      LiteralCase{"unknownEscape", QStringLiteral("\"a\\x\""), std::nullopt, 0},
                      LiteralCase{"danglingBackslash", QStringLiteral("\"a\\"), std::nullopt, 0},
                      LiteralCase{"unterminated", QStringLiteral("\"abc"), std::nullopt, 0},
                      LiteralCase{"notQuoted", QStringLiteral("abc"), std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Replies ---

TEST_F(StandInApp, LibraryReplyHasEightParallelLists)
{
    const ScriptHostResult r = run(ShortcutsEventsScripts::library());
    ASSERT_EQ(r.status, ScriptHostResult::Status::Reply);
    const EventDescriptor& reply = r.reply;
    // Lists 1 to 6 run over the shortcuts: name, identifier, subtitle, color, whether input is
    // accepted, action count. Lists 7 and 8 run over the folders: name and members. The check is
    // fatal because the lines below dereference these lists by index.
    ASSERT_EQ(reply.numberOfItems(), 8);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(reply.descriptorAtIndex(i)->numberOfItems(), 5) << "list " << i;
    EXPECT_EQ(reply.descriptorAtIndex(1)->descriptorAtIndex(2)->stringValue(), QStringLiteral("Say \"hi\" \\ caf\u00e9"));
    EXPECT_EQ(reply.descriptorAtIndex(2)->descriptorAtIndex(5)->stringValue(), QStringLiteral("ID-5"));
    EXPECT_EQ(reply.descriptorAtIndex(3)->descriptorAtIndex(1)->stringValue(), QStringLiteral("Says it back"));
    // A missing subtitle leaves a null descriptor in its place. Dropping it would shift later
    // entries and pair them with the wrong shortcut.
    EXPECT_EQ(reply.descriptorAtIndex(3)->descriptorAtIndex(2)->descriptorType(), DescriptorTypes::null);

    const EventDescriptor color = *reply.descriptorAtIndex(4)->descriptorAtIndex(1);
    EXPECT_EQ(color.descriptorType(), DescriptorTypes::rgbColor);
    // Three 16-bit components, high byte first: 65535 is ffff, 32768 is 8000 and 0 is 0000.
    EXPECT_EQ(color.data(), QByteArray::fromHex("ffff80000000"));
    // The color 70000, -5, 3 has two components that do not fit into 16 unsigned bits. The values
    // must arrive unchanged, neither clamped nor wrapped, so the form of the whole triple changes.
    const EventDescriptor odd = *reply.descriptorAtIndex(4)->descriptorAtIndex(2);
    ASSERT_EQ(odd.numberOfItems(), 3) << "components out of range come as a list of integers";
    EXPECT_EQ(odd.descriptorAtIndex(1)->int32Value(), 70000);
    EXPECT_EQ(odd.descriptorAtIndex(2)->int32Value(), -5);
    EXPECT_EQ(reply.descriptorAtIndex(4)->descriptorAtIndex(5)->descriptorType(), DescriptorTypes::null);

    EXPECT_TRUE(reply.descriptorAtIndex(5)->descriptorAtIndex(1)->booleanValue());
    // ID-2 says nothing about input. Here a missing value comes as false, unlike the null for a
    // missing subtitle or color.
    EXPECT_FALSE(reply.descriptorAtIndex(5)->descriptorAtIndex(2)->booleanValue());
    EXPECT_EQ(reply.descriptorAtIndex(6)->descriptorAtIndex(1)->int32Value(), 3);

    const EventDescriptor folders = *reply.descriptorAtIndex(7);
    ASSERT_EQ(folders.numberOfItems(), 2);
    EXPECT_EQ(folders.descriptorAtIndex(1)->stringValue(), QStringLiteral("Work"));
    // Runs parallel to list 7: entry n holds the members of folder n.
    const EventDescriptor members = *reply.descriptorAtIndex(8);
    ASSERT_EQ(members.numberOfItems(), 2);
    EXPECT_EQ(members.descriptorAtIndex(1)->numberOfItems(), 2);
    // Members are given as identifiers, not names, and in the order of the library file.
    EXPECT_EQ(members.descriptorAtIndex(1)->descriptorAtIndex(2)->stringValue(), QStringLiteral("ID-3"));
    // The folder "Empty" has no "shortcuts" key at all, which means no members and not a damaged
    // library.
    EXPECT_EQ(members.descriptorAtIndex(2)->numberOfItems(), 0);
}

TEST_F(StandInApp, IconsComeAsDataOrAsAnObjectThatCoercesToTiff)
{
    // ID-1 sets no "iconForm", so the image bytes are in the reply itself.
    const ScriptHostResult png = run(tell + QStringLiteral("get icon of shortcut id \"ID-1\""));
    ASSERT_EQ(png.status, ScriptHostResult::Status::Reply);
    EXPECT_FALSE(QImage::fromData(png.reply.data()).isNull());

    // With "iconForm" set to "tiff" the reply has no data of its own; the image appears only once
    // the caller coerces the descriptor.
    const ScriptHostResult object = run(tell + QStringLiteral("get icon of shortcut id \"ID-3\""));
    ASSERT_EQ(object.status, ScriptHostResult::Status::Reply);
    EXPECT_TRUE(object.reply.data().isEmpty());
    const auto tiff = object.reply.coerceToDescriptorType(DescriptorTypes::tiff);
    ASSERT_TRUE(tiff);
    // "II" marks little-endian byte order and "*" is 42, the number that identifies a TIFF file.
    EXPECT_TRUE(tiff->data().startsWith("II*"));

    // A shortcut without an icon is answered with null. An identifier that no shortcut has is an
    // error, checked next, so callers can tell the two apart.
    const ScriptHostResult none = run(tell + QStringLiteral("get icon of shortcut id \"ID-5\""));
    ASSERT_EQ(none.status, ScriptHostResult::Status::Reply);
    EXPECT_EQ(none.reply.descriptorType(), DescriptorTypes::null);

    const ScriptHostResult unknown = run(tell + QStringLiteral("get icon of shortcut id \"nope\""));
    EXPECT_EQ(errorNumber(unknown), -1728);
}

TEST_F(StandInApp, RunsAnswerAsTheLibrarySays)
{
    // The output in the library is "You said {input}"; the placeholder is replaced by the input
    // given in the script.
    const ScriptHostResult echo = run(tell + QStringLiteral("run shortcut id \"ID-1\" with input \"there\""));
    EXPECT_EQ(echo.reply.stringValue(), QStringLiteral("You said there"));

    // The output list is "a", null, "b". The JSON null keeps its place as a null descriptor, so
    // the count stays 3.
    const ScriptHostResult list = run(tell + QStringLiteral("run shortcut id \"ID-2\""));
    ASSERT_EQ(list.reply.numberOfItems(), 3);
    EXPECT_EQ(list.reply.descriptorAtIndex(2)->descriptorType(), DescriptorTypes::null);

    const ScriptHostResult file = run(tell + QStringLiteral("run shortcut \"Report\""));
    ASSERT_TRUE(file.reply.fileURLValue());
    EXPECT_EQ(file.reply.fileURLValue()->toLocalFile(), dir.filePath(QStringLiteral("out/report.txt")));

    const ScriptHostResult broken = run(tell + QStringLiteral("run shortcut \"Broken\""));
    EXPECT_EQ(errorNumber(broken), -1);
    EXPECT_EQ(errorMessage(broken), QStringLiteral("It broke."));

    // Without a "run" object a shortcut still runs successfully and returns nothing.
    EXPECT_EQ(run(tell + QStringLiteral("run shortcut \"Quiet\"")).reply.descriptorType(), DescriptorTypes::null);
    EXPECT_EQ(errorNumber(run(tell + QStringLiteral("run shortcut \"Missing\""))), -1728);
    EXPECT_EQ(errorNumber(run(tell + QStringLiteral("run shortcut id \"Echo\""))), -1728) << "identifiers are not names";

    const auto runs = app.runs();
    // Seven run scripts were sent, and two of them name no shortcut of the library. The five
    // others are recorded, the one that ended in an error included.
    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(runs[0].identifier, QStringLiteral("ID-1"));
    EXPECT_EQ(runs[0].input, QStringLiteral("there"));
    // No input at all is kept apart from an input that is an empty text.
    EXPECT_EQ(runs[1].input, std::nullopt);
}

struct SwitchCase {
    friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    // Goes into the library file as its "errors" object. A switch is either a plain number or an
    // object with number and message.
    QJsonObject errors;
    // Expected error number (0: a reply) for: library, icon, run by id, run by name.
    int expected[4];
};

class StandInErrorSwitches : public StandInApp, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(StandInErrorSwitches, RefuseTheScriptsTheyName)
{
    setErrors(GetParam().errors);
    // The order must match that of `expected`. All scripts use ID-1 "Echo", which succeeds without
    // a switch, so an error can come only from the switch under test.
    const QString scripts[4] = {ShortcutsEventsScripts::library(), tell + QStringLiteral("get icon of shortcut id \"ID-1\""),
                                tell + QStringLiteral("run shortcut id \"ID-1\""), tell + QStringLiteral("run shortcut \"Echo\"")};
    for (int i = 0; i < 4; ++i) {
        const ScriptHostResult r = run(scripts[i]);
        if (GetParam().expected[i] == 0) {
            EXPECT_EQ(r.status, ScriptHostResult::Status::Reply) << i;
        } else {
            EXPECT_EQ(errorNumber(r), GetParam().expected[i]) << i;
            EXPECT_FALSE(errorMessage(r).isEmpty());
        }
    }
}

// Apart from "all", each switch must leave the other three scripts alone: "iconsRefused" expects
// 0, -10004, 0, 0. The two ways to run are separate, so a run by identifier can be refused while
// the same shortcut still runs by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInErrorSwitches,
    ::testing::Values(
        SwitchCase{"none", {}, {0, 0, 0, 0}},
        SwitchCase{"unavailable", {{QStringLiteral("all"), -600}}, {-600, -600, -600, -600}},
        SwitchCase{"notPermitted", {{QStringLiteral("all"), -1743}}, {-1743, -1743, -1743, -1743}},
        SwitchCase{"iconsRefused", {{QStringLiteral("icon"), -10004}}, {0, -10004, 0, 0}},
        SwitchCase{"runByIDRefused", {{QStringLiteral("runById"), -10004}}, {0, 0, -10004, 0}},
        SwitchCase{"libraryWithMessage",
                   {{QStringLiteral("library"), QJsonObject{{QStringLiteral("number"), -1743}, {QStringLiteral("message"), QStringLiteral("No.")}}}},
                   {-1743, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Damaged libraries ---

struct DamageCase {
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    // A QByteArray and not a C string, because the "binary" case starts with a zero byte and needs
    // its explicit length of 4.
    QByteArray contents;
};

class StandInDamagedLibrary : public StandInApp, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(StandInDamagedLibrary, AnswersEveryScriptWithAClearError)
{
    writeRaw(GetParam().contents);
    const ScriptHostResult r = run(ShortcutsEventsScripts::library());
    ASSERT_EQ(r.status, ScriptHostResult::Status::Error);
    EXPECT_EQ(errorNumber(r), StandInShortcutsApp::damagedLibraryError);
    // Only the start of the message is fixed; the reason after it differs with the damage.
    EXPECT_TRUE(errorMessage(r).startsWith(QStringLiteral("Shortcuts couldn't read its library: "))) << errorMessage(r).toStdString();
    // Still a syntax error first for what is no script.
    EXPECT_EQ(errorNumber(run(QStringLiteral("nonsense"))), StandInShortcutsApp::syntaxError);
}

// Many of these are well-formed JSON with one value of the wrong type or range. A single such
// value refuses the whole library; the entry is not skipped and the number is not rounded or cut.
// For instance, an "actionCount" of 1.5 must not become 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInDamagedLibrary,
    ::testing::Values(DamageCase{"notJson", "{\"shortcuts\": [ {"}, DamageCase{"array", "[1, 2]"},
                      DamageCase{"binary", QByteArray("\x00\xff\xfe\x01", 4)},
                      DamageCase{"shortcutsNotAList", R"({"shortcuts": "Echo"})"},
                      DamageCase{"nameNotText", R"({"shortcuts": [{"id": "A", "name": 5}]})"},
                      DamageCase{"noIdentifier", R"({"shortcuts": [{"name": "A"}]})"},
                      DamageCase{"fractionalCount", R"({"shortcuts": [{"id": "A", "name": "A", "actionCount": 1.5}]})"},
                      DamageCase{"hugeCount", R"({"shortcuts": [{"id": "A", "name": "A", "actionCount": 1e300}]})"},
                      DamageCase{"hugeErrorNumber", R"({"errors": {"all": -1e30}})"},
                      DamageCase{"membersNotTexts", R"({"folders": [{"name": "F", "shortcuts": [1]}]})"},
                      DamageCase{"unknownSwitch", R"({"errors": {"everything": -600}})"},
                      DamageCase{"badDelay", R"({"shortcuts": [{"id": "A", "name": "A", "run": {"delayMs": -1}}]})"},
                      DamageCase{"deepNesting", QByteArray(5000, '[') + QByteArray(5000, ']')}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StandInApp, AHugeLibraryFileIsRefusedUnread)
{
    QFile f(dir.filePath(QStringLiteral("library.json")));
    // ReadWrite does not truncate, so the fixture's JSON stays at the front and resize() only adds
    // zeros after it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(StandInLibrary::maximumFileSize + 1)); // sparse: nothing is written
    f.close();
    const ScriptHostResult r = run(ShortcutsEventsScripts::library());
    EXPECT_EQ(errorNumber(r), StandInShortcutsApp::damagedLibraryError);
    // The padded file would not parse as JSON either. The wording shows that the size was the
    // reason.
    EXPECT_TRUE(errorMessage(r).contains(QStringLiteral("larger than")));
}

TEST(StandInAppFolder, AMissingFolderIsAnAppThatIsNotThereAndAMissingFileALibraryThatCannotBeRead)
{
    // A folder of its own instead of the fixture, whose SetUp() would already have put a library
    // there.
    QTemporaryDir dir;
    StandInShortcutsApp gone(dir.filePath(QStringLiteral("nowhere")));
    EXPECT_EQ(errorNumber(gone.execute(ShortcutsEventsScripts::library())), -600);

    // A library that vanished is not one that has no shortcuts.
    StandInShortcutsApp app(dir.path());
    const ScriptHostResult missing = app.execute(ShortcutsEventsScripts::library());
    EXPECT_EQ(errorNumber(missing), StandInShortcutsApp::damagedLibraryError);
    EXPECT_TRUE(errorMessage(missing).startsWith(QStringLiteral("Shortcuts couldn't read its library: ")));

    // What the file says is empty is.
    QFile file(dir.filePath(QStringLiteral("library.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    const ScriptHostResult r = app.execute(ShortcutsEventsScripts::library());
    ASSERT_EQ(r.status, ScriptHostResult::Status::Reply);
    // All top-level keys are optional. The reply still has its eight lists, each of them empty, so
    // a caller can index them without a special case.
    ASSERT_EQ(r.reply.numberOfItems(), 8);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(r.reply.descriptorAtIndex(i)->numberOfItems(), 0);
}

TEST_F(StandInApp, ReadsTheLibraryAgainWhenItChanges)
{
    EXPECT_EQ(run(ShortcutsEventsScripts::library()).reply.descriptorAtIndex(1)->numberOfItems(), 5);
    // Replaces the five shortcuts with one. The folder "Work" still lists ID-1 and ID-3, which no
    // longer exist, and the library must be readable all the same.
    library.insert(QStringLiteral("shortcuts"), QJsonArray{shortcut(QStringLiteral("N"), QStringLiteral("New one"))});
    write();
    const ScriptHostResult r = run(ShortcutsEventsScripts::library());
    ASSERT_EQ(r.reply.descriptorAtIndex(1)->numberOfItems(), 1);
    EXPECT_EQ(r.reply.descriptorAtIndex(1)->descriptorAtIndex(1)->stringValue(), QStringLiteral("New one"));
}

// Two edits of one size in quick succession can leave the file with the time it had: the
// second edit is read all the same.
TEST_F(StandInApp, ReadsAnEditOfTheSameSizeAndTime)
{
    const QString path = dir.filePath(QStringLiteral("library.json"));
    // The names used with it all have five letters, so the files have the same size and differ
    // only in content.
    auto libraryNamed = [&](const char* name) {
        return QJsonDocument(QJsonObject{{QStringLiteral("shortcuts"), QJsonArray{shortcut(QStringLiteral("A"), QLatin1String(name))}}})
            .toJson();
    };
    // An entry without text becomes an empty string, so the comparison fails instead of the test
    // reading an empty optional.
    auto firstName = [&] {
        const ScriptHostResult r = run(ShortcutsEventsScripts::library());
        return r.reply.descriptorAtIndex(1)->descriptorAtIndex(1)->stringValue().value_or(QString());
    };
    writeRaw(libraryNamed("First"));
    // Taken before the first read, so that the times of the first version can be put back on the
    // second.
    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &first), 0);
    ASSERT_EQ(firstName(), QStringLiteral("First"));

    writeRaw(libraryNamed("Other"));
    // Access and modification time are what utimensat can set. The file's change time cannot be
    // put back this way and moves on with the call.
    const struct timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_EQ(firstName(), QStringLiteral("Other"));

    // Back and forth at once, as fast as the file system lets one write.
    for (const char* name : {"Third", "Forth", "Fifth"}) {
        // Here no times are set by hand: whether two writes share a timestamp depends on how
        // finely the file system counts.
        writeRaw(libraryNamed(name));
        EXPECT_EQ(firstName(), QLatin1String(name));
    }
}

// --- Files of every kind where the library and its icons are expected ---

const QByteArray oneShortcutLibrary = R"({"shortcuts": [{"id": "A", "name": "Only", "icon": "icons/icon.png"}]})";

// Runs the same two tests for each kind of file that the support code can make, once in place of
// the library and once in place of an icon.
class StandInFileKinds : public StandInApp, public ::testing::WithParamInterface<OutsideFileCase> {
protected:
    // Puts a file of the case's kind at `path` in place of what was there.
    void place(const QString& path, const QByteArray& contents, qint64 bound)
    {
        // The path has to be free first, since the new entry may be something other than a regular
        // file. Nothing being there yet is fine, so the result is not checked.
        QFile::remove(path);
        // Filled when this machine cannot make the kind, which skips the case. If it stays empty
        // after a failure, the failure is a real one.
        QString skip;
        if (!placeOutsideFile(GetParam().kind, path, contents, bound, &skip)) {
            ASSERT_FALSE(skip.isEmpty()) << "could not make the file";
            GTEST_SKIP() << skip.toStdString();
        }
    }
    // The kinds whose contents both tests expect to get back; the others must be refused.
    bool accepted() const { return GetParam().kind == OutsideFileKind::Regular || GetParam().kind == OutsideFileKind::Link; }
};

TEST_P(StandInFileKinds, TheLibraryIsReadOnlyFromARegularFile)
{
    writeRaw(oneShortcutLibrary);
    ASSERT_EQ(run(ShortcutsEventsScripts::library()).status, ScriptHostResult::Status::Reply);
    place(dir.filePath(QStringLiteral("library.json")), oneShortcutLibrary, StandInLibrary::maximumFileSize);
    // GTEST_SKIP() returns only from place(), so the test itself has to stop here.
    if (IsSkipped())
        return;
    const ScriptHostResult r = run(ShortcutsEventsScripts::library());
    if (accepted()) {
        ASSERT_EQ(r.status, ScriptHostResult::Status::Reply) << errorMessage(r).toStdString();
        EXPECT_EQ(r.reply.descriptorAtIndex(1)->descriptorAtIndex(1)->stringValue(), QStringLiteral("Only"));
    } else {
        // Neither the library read before nor an empty one: the library cannot be read.
        EXPECT_EQ(errorNumber(r), StandInShortcutsApp::damagedLibraryError) << errorMessage(r).toStdString();
        EXPECT_TRUE(errorMessage(r).startsWith(QStringLiteral("Shortcuts couldn't read its library: ")));
    }
}

TEST_P(StandInFileKinds, AnIconIsReadOnlyFromARegularFileWithinTheBound)
{
    writeRaw(oneShortcutLibrary);
    QFile png(dir.filePath(QStringLiteral("icon.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // A real image from SetUp(), so a refusal is due to the kind of the file and not to its
    // contents.
    const QByteArray bytes = png.readAll();
    // SetUp() makes no such subfolder, and the icon cannot be placed without it.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("icons")));
    place(dir.filePath(QStringLiteral("icons/icon.png")), bytes, StandInLibrary::maximumIconFileSize);
    if (IsSkipped())
        return;
    const ScriptHostResult r = run(tell + QStringLiteral("get icon of shortcut id \"A\""));
    // An icon that cannot be read does not fail the script: the reply is null, as for a shortcut
    // without one. Only a library that cannot be read is an error.
    ASSERT_EQ(r.status, ScriptHostResult::Status::Reply) << errorMessage(r).toStdString();
    if (accepted())
        EXPECT_EQ(r.reply.data(), bytes);
    else
        EXPECT_EQ(r.reply.descriptorType(), DescriptorTypes::null);
}

// The kinds come from the support code, so one added there is tested here without a change.
// accepted() then treats it as refused unless it is listed there.
INSTANTIATE_TEST_SUITE_P(EveryKind, StandInFileKinds, ::testing::ValuesIn(outsideFileKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

struct IconPathCase {
    const char* label;
    QString path; // "@" stands for the stand-in's folder, "%" for its name
    bool inside;
};

void PrintTo(const IconPathCase& c, std::ostream* os)
{
    *os << c.label;
}

class StandInIconPaths : public StandInApp, public ::testing::WithParamInterface<IconPathCase> {};

TEST_P(StandInIconPaths, AnIconLiesInsideTheFolder)
{
    QString path = GetParam().path;
    // Filled in at run time because each test has a new folder. If that is /tmp/x, "@/icon.png"
    // becomes /tmp/x/icon.png and "../%/icon.png" becomes ../x/icon.png. Both lead to the icon
    // that exists, so only the form of the path can be the reason to refuse it.
    path.replace(QLatin1Char('@'), dir.path()).replace(QLatin1Char('%'), QDir(dir.path()).dirName());
    writeRaw(QJsonDocument(QJsonObject{{QStringLiteral("shortcuts"),
                                        QJsonArray{shortcut(QStringLiteral("A"), QStringLiteral("A"), {{QStringLiteral("icon"), path}})}}})
                 .toJson());
    const ScriptHostResult r = run(tell + QStringLiteral("get icon of shortcut id \"A\""));
    ASSERT_EQ(r.status, ScriptHostResult::Status::Reply) << errorMessage(r).toStdString();
    EXPECT_EQ(r.reply.descriptorType() != DescriptorTypes::null, GetParam().inside);
}

// No test creates "sub", so opening "sub/../icon.png" as it stands would fail on POSIX systems.
// The path has to be tidied as text first, which gives "icon.png". A path that climbs out is
// refused even when it comes back in.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInIconPaths,
    ::testing::Values(IconPathCase{"relative", QStringLiteral("icon.png"), true},
                      IconPathCase{"throughItsOwnSubfolder", QStringLiteral("sub/../icon.png"), true},
                      IconPathCase{"device", QStringLiteral("/dev/zero"), false},
                      IconPathCase{"absoluteInsideTheFolder", QStringLiteral("@/icon.png"), false},
                      IconPathCase{"upAndBackIn", QStringLiteral("../%/icon.png"), false},
                      IconPathCase{"outOfTheFolder", QStringLiteral("../../../../../../../dev/zero"), false},
                      IconPathCase{"home", QStringLiteral("~/icon.png"), false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StandInApp, ACancelEndsTheRunsUnderWayAndNotLaterOnes)
{
    // 600000 ms are ten minutes, far longer than the 60 seconds waited below, so the run can end
    // in time only through the cancel.
    library.insert(QStringLiteral("shortcuts"),
                   QJsonArray{shortcut(QStringLiteral("S"), QStringLiteral("Sleeper"),
                                       {{QStringLiteral("run"), QJsonObject{{QStringLiteral("delayMs"), 600000}, {QStringLiteral("output"), QStringLiteral("awake")}}}}),
                              shortcut(QStringLiteral("Q"), QStringLiteral("Quick"),
                                       {{QStringLiteral("run"), QJsonObject{{QStringLiteral("output"), QStringLiteral("done")}}}})});
    write();
    // launch::async forces a thread of its own; a deferred call would not start before get(). The
    // future waits for its thread when destroyed, so the thread cannot outlive the fixture it
    // refers to.
    auto sleeping = std::async(std::launch::async, [&] { return run(tell + QStringLiteral("run shortcut \"Sleeper\"")); });
    // A run is recorded when it starts, not when it ends. Waiting for that record keeps the cancel
    // from coming too early, when there would be no run for it to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.runs().size() == 1; }, 10000));
    app.cancelRunning();
    // Bounds the wait: get() alone would sit out the whole delay if the cancel had no effect.
    ASSERT_EQ(sleeping.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const ScriptHostResult cancelled = sleeping.get();
    EXPECT_EQ(errorNumber(cancelled), StandInShortcutsApp::userCanceledError);
    EXPECT_EQ(errorMessage(cancelled), QStringLiteral("User canceled."));
    // The cancel must leave no mark behind that would end the next run as well.
    EXPECT_EQ(run(tell + QStringLiteral("run shortcut \"Quick\"")).reply.stringValue(), QStringLiteral("done"));
}

// --- Extension points ---

TEST_F(StandInApp, RunsCanBeHandedToARegisteredWorkflowHandler)
{
    library.insert(QStringLiteral("shortcuts"),
                   QJsonArray{shortcut(QStringLiteral("H"), QStringLiteral("Helper"),
                                       {{QStringLiteral("run"), QJsonObject{{QStringLiteral("handler"), QStringLiteral("test.echo")}}}})});
    write();
    const QString script = tell + QStringLiteral("run shortcut \"Helper\" with input \"x\"");
    // The name "test.echo" is in the library but nothing is registered under it. The library
    // itself is fine; it is the run that fails.
    const ScriptHostResult missing = run(script);
    EXPECT_EQ(missing.status, ScriptHostResult::Status::Error) << "no handler registered yet";

    // Must outlive the registration, because the handler writes to it by reference.
    StandInRunRequest seen;
    StandInWorkflows::registerHandler(QStringLiteral("test.echo"), [&](const StandInRunRequest& request) {
        seen = request;
        return ScriptHostResult::ofReply(EventDescriptor::text(QStringLiteral("handled ") + request.input.value_or(QString())));
    });
    const ScriptHostResult handled = run(script);
    // An empty function removes the handler. The registry is static and thus shared between tests,
    // so this comes before the checks and before `seen` goes out of scope.
    StandInWorkflows::registerHandler(QStringLiteral("test.echo"), {});
    EXPECT_EQ(handled.reply.stringValue(), QStringLiteral("handled x"));
    EXPECT_EQ(seen.identifier, QStringLiteral("H"));
    EXPECT_EQ(seen.name, QStringLiteral("Helper"));
    EXPECT_EQ(seen.folder, app.folder());
    EXPECT_EQ(run(script).status, ScriptHostResult::Status::Error) << "removed again";
}

TEST_F(StandInApp, InstallsWorkflowFilesAndKeepsTheIdentifierOfTheSameName)
{
    const QString workflow = dir.filePath(QStringLiteral("Sync Pavorin.shortcut"));
    // Returns nothing, as ASSERT_TRUE requires. A failure in it leaves the lambda and not the
    // test.
    auto writeWorkflow = [&](const QJsonObject& o) {
        QFile f(workflow);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(o).toJson());
    };
    writeWorkflow({{QStringLiteral("name"), QStringLiteral("Sync Pavorin")}, {QStringLiteral("actionCount"), 12}});
    QString reason;
    ASSERT_TRUE(app.installWorkflow(workflow, &reason)) << reason.toStdString();
    ScriptHostResult r = run(ShortcutsEventsScripts::library());
    // The five shortcuts of the fixture plus the new one, which is added at the end and so has
    // index 6 in each of the shortcut lists.
    ASSERT_EQ(r.reply.descriptorAtIndex(1)->numberOfItems(), 6);
    EXPECT_EQ(r.reply.descriptorAtIndex(1)->descriptorAtIndex(6)->stringValue(), QStringLiteral("Sync Pavorin"));
    const auto id = r.reply.descriptorAtIndex(2)->descriptorAtIndex(6)->stringValue();
    ASSERT_TRUE(id && !id->isEmpty());

    writeWorkflow({{QStringLiteral("name"), QStringLiteral("Sync Pavorin")}, {QStringLiteral("actionCount"), 13}});
    ASSERT_TRUE(app.installWorkflow(workflow, &reason));
    r = run(ShortcutsEventsScripts::library());
    // Installing the same name again replaces the entry: the count stays 6, the identifier stays
    // the same and the action count goes from 12 to 13. Scripts that address the shortcut by
    // identifier therefore keep working.
    ASSERT_EQ(r.reply.descriptorAtIndex(1)->numberOfItems(), 6);
    EXPECT_EQ(r.reply.descriptorAtIndex(2)->descriptorAtIndex(6)->stringValue(), id);
    EXPECT_EQ(r.reply.descriptorAtIndex(6)->descriptorAtIndex(6)->int32Value(), 13);

    // No name, and then an action count that is text: either one is enough to refuse the file.
    writeWorkflow({{QStringLiteral("actionCount"), 1}});
    EXPECT_FALSE(app.installWorkflow(workflow, &reason));
    writeWorkflow({{QStringLiteral("name"), QStringLiteral("Bad")}, {QStringLiteral("actionCount"), QStringLiteral("many")}});
    EXPECT_FALSE(app.installWorkflow(workflow, &reason));
    // A refused install leaves the library readable and without a new entry.
    EXPECT_EQ(run(ShortcutsEventsScripts::library()).reply.descriptorAtIndex(1)->numberOfItems(), 6);
}

TEST_F(StandInApp, AnInstalledWorkflowsIconIsCopiedIntoTheFolder)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("icon.png")), elsewhere.filePath(QStringLiteral("its icon.png"))));
    const QString workflow = elsewhere.filePath(QStringLiteral("Iconic.shortcut"));
    QFile f(workflow);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("name"), QStringLiteral("Iconic")}, {QStringLiteral("icon"), QStringLiteral("its icon.png")}})
                .toJson());
    f.close();
    QString reason;
    ASSERT_TRUE(app.installWorkflow(workflow, &reason)) << reason.toStdString();
    QFile png(dir.filePath(QStringLiteral("icon.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray bytes = png.readAll();
    // Deletes the source before the icon is asked for, so the bytes can come only from a copy made
    // during the install.
    ASSERT_TRUE(elsewhere.remove());

    const ScriptHostResult r = run(ShortcutsEventsScripts::library());
    ASSERT_EQ(r.reply.descriptorAtIndex(1)->descriptorAtIndex(6)->stringValue(), QStringLiteral("Iconic"));
    const QString id = r.reply.descriptorAtIndex(2)->descriptorAtIndex(6)->stringValue().value_or(QString());
    EXPECT_EQ(run(tell + QStringLiteral("get icon of shortcut id \"%1\"").arg(id)).reply.data(), bytes);

    // An icon that is no regular file is no workflow either.
    f.setFileName(dir.filePath(QStringLiteral("Piped.shortcut")));
    // setFileName() may be used only on a closed file, so the close() further up is needed for
    // reusing `f` as well.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"name": "Piped", "icon": "pipe"})");
    f.close();
    // A plain open of a pipe for reading blocks until something writes to it, and nothing does
    // here. The install has to refuse it without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    EXPECT_FALSE(app.installWorkflow(f.fileName(), &reason));
    // The comparison is case-sensitive, so "Piped.shortcut" does not match; the reason has to name
    // the icon itself.
    EXPECT_TRUE(reason.contains(QStringLiteral("pipe"))) << reason.toStdString();
}

TEST_F(StandInApp, RecordsTheShortcutsItIsAskedToOpen)
{
    // Decodes to the name of ID-2: %20 is a space, %22 a quote, %5C a backslash, and %C3%A9 the
    // two UTF-8 bytes of é. The result says whether such a shortcut exists.
    EXPECT_TRUE(app.openURL(QUrl(QStringLiteral("shortcuts://open-shortcut?name=Say%20%22hi%22%20%5C%20caf%C3%A9"))));
    EXPECT_FALSE(app.openURL(QUrl(QStringLiteral("shortcuts://open-shortcut?name=Nobody"))));
    EXPECT_FALSE(app.openURL(QUrl(QStringLiteral("shortcuts://create-shortcut"))));
    const auto opened = app.openedURLs();
    // URLs that were answered with false are recorded too, in the order they came.
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].shortcutName, QStringLiteral("Say \"hi\" \\ caf\u00e9"));
    EXPECT_EQ(opened[1].shortcutName, QStringLiteral("Nobody"));
    // The last URL carries no name, so its record has an empty one.
    EXPECT_TRUE(opened[2].shortcutName.isEmpty());
}

TEST(TiffWriter, WritesABaselineHeaderAndThePixels)
{
    // Three by two pixels of four bytes each make 24 bytes of pixel data.
    QImage image(3, 2, QImage::Format_RGBA8888);
    image.fill(QColor(1, 2, 3, 255));
    const QByteArray tiff = encodeTiff(image);
    ASSERT_GE(tiff.size(), 8 + 3 * 2 * 4);
    EXPECT_TRUE(tiff.startsWith(QByteArray("II*\0", 4)));
    // Bytes 4 to 7 of the header hold the offset of the first image directory. It is 32 here, the
    // 8 header bytes plus 24 of pixels, so the directory follows the pixel data. Reading it as
    // little-endian matches the "II" mark on any host.
    EXPECT_EQ(qFromLittleEndian<quint32>(tiff.constData() + 4), 8u + 24u);
    // The first pixel comes right after the header, in the order red, green, blue, alpha.
    EXPECT_EQ(tiff.mid(8, 4), QByteArray("\x01\x02\x03\xff", 4));
}

} // namespace
