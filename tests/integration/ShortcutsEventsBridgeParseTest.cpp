// The bridge's reply parsers: library replies of every shape, colours, icons and run outputs.

#include "integration/ShortcutsEventsBridge.h"

#include <gtest/gtest.h>

namespace {

using D = EventDescriptor;

// The order of the strings is kept, which matters because the reply's lists are matched by
// position: item 0 of the names belongs to item 0 of the identifiers.
D texts(const QStringList& items)
{
    QList<D> list;
    for (const QString& t : items)
        list.append(D::text(t));
    return D::list(list);
}

// Components are sixteen-bit, with 65535 as full strength: the tests expect 65535, 32768 and 0 to
// become FF, 80 and 00.
D rgb(quint16 r, quint16 g, quint16 b)
{
    return D::rgbColor(r, g, b);
}

// A library reply of two shortcuts in folders "Work" (A) and "Home" (A and B).
QList<D> twoShortcutLists()
{
    // Eight parallel lists in the order the library script returns them: names, identifiers,
    // subtitles, colours, accepts-input flags, action counts, folder names and folder memberships.
    // Tests below replace lists by index, so 0, 1, 6 and 7 must keep their meaning. The first six
    // run per shortcut, the last two per folder.
    return {texts({QStringLiteral("Alpha"), QStringLiteral("Beta")}),
            texts({QStringLiteral("A"), QStringLiteral("B")}),
            texts({QStringLiteral("first"), QStringLiteral("second")}),
            D::list({rgb(65535, 32768, 0), rgb(0, 0, 65535)}),
            D::list({D::boolean(true), D::boolean(false)}),
            D::list({D::int32(4), D::int32(12)}),
            texts({QStringLiteral("Work"), QStringLiteral("Home")}),
            D::list({texts({QStringLiteral("A")}), texts({QStringLiteral("A"), QStringLiteral("B")})})};
}

TEST(BridgeParseLibrary, FillsTheSevenFieldsAndLeavesTheRestEmpty)
{
    const auto result = ShortcutsEventsBridge::parseLibrary(D::list(twoShortcutLists()));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().size(), 2);
    ShortcutSnapshot alpha;
    alpha.identifier = QStringLiteral("A");
    alpha.name = QStringLiteral("Alpha");
    alpha.subtitle = QStringLiteral("first");
    alpha.colorHex = QStringLiteral("#FF8000");
    alpha.acceptsInput = true;
    alpha.actionCount = 4;
    alpha.folderName = QStringLiteral("Home"); // the folder of the highest position wins
    // Whole snapshots are compared, so a field not set on alpha is expected to keep its default.
    EXPECT_EQ(result.value()[0], alpha);
    EXPECT_EQ(result.value()[1].identifier, QStringLiteral("B"));
    // Zero components still take two digits each, hence "#0000FF" for 0, 0, 65535.
    EXPECT_EQ(result.value()[1].colorHex, QStringLiteral("#0000FF"));
    EXPECT_FALSE(result.value()[1].acceptsInput);
    EXPECT_EQ(result.value()[1].folderName, QStringLiteral("Home"));
}

TEST(BridgeParseLibrary, AnEmptyLibraryIsEightEmptyLists)
{
    // The outer list must still hold eight items. An outer list with no items at all is a
    // different reply and fails, as the "emptyList" case shows.
    const auto result = ShortcutsEventsBridge::parseLibrary(D::list(QList<D>(8, D::list({}))));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().isEmpty());
}

struct ShapeCase {
    // GoogleTest finds this through argument-dependent lookup and prints the label for a failing
    // case instead of the object's bytes.
    friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.label; }
    // Also becomes the end of the test's name, so it must be unique within its suite and made of
    // letters and digits.
    const char* label;
    D reply;
};

class BridgeParseLibraryShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BridgeParseLibraryShape, FailsWithUnexpectedReply)
{
    const auto result = ShortcutsEventsBridge::parseLibrary(GetParam().reply);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), BridgeError::unexpectedReply());
}

// Seven and nine items sit on either side of the required eight; mid(0, 7) drops the memberships.
// The other three aren't lists of eight either: a text, a null and a list without items.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeParseLibraryShape,
    ::testing::Values(ShapeCase{"sevenItems", D::list(twoShortcutLists().mid(0, 7))},
                      ShapeCase{"nineItems", D::list(twoShortcutLists() << D::list({}))},
                      ShapeCase{"text", D::text(QStringLiteral("Alpha"))},
                      ShapeCase{"null", D::null()},
                      ShapeCase{"emptyList", D::list({})}),
    [](const auto& info) { return std::string(info.param.label); });

// Replies of the right outer shape but odd contents still parse: the items are used as lists
// without further checks, and what is missing is left out or defaulted.
TEST(BridgeParseLibrary, TextsWhereListsShouldBeGiveNoShortcuts)
{
    // The text in place of the names counts as a list without items, so the identifiers have no
    // name to pair with and the result is empty, yet still a success.
    QList<D> lists = twoShortcutLists();
    lists[0] = D::text(QStringLiteral("Alpha"));
    const auto result = ShortcutsEventsBridge::parseLibrary(D::list(lists));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().isEmpty());
}

TEST(BridgeParseLibrary, PositionsWithoutIdentifierOrNameAreLeftOut)
{
    // Position 0 has a name but its identifier is an empty list, which has no text; position 1 has
    // an identifier but a null name. Positions 2 and 3 are complete and become results 0 and 1, so
    // a result's index isn't its position in the reply.
    QList<D> lists = twoShortcutLists();
    lists[0] = D::list({D::text(QStringLiteral("Alpha")), D::null(), D::text(QStringLiteral("Gamma")), D::text(QStringLiteral("Delta"))});
    lists[1] = D::list({D::list({}), D::text(QStringLiteral("B")), D::text(QStringLiteral("C")), D::text(QStringLiteral("D"))});
    const auto result = ShortcutsEventsBridge::parseLibrary(D::list(lists));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().size(), 2);
    EXPECT_EQ(result.value()[0].name, QStringLiteral("Gamma"));
    EXPECT_EQ(result.value()[1].name, QStringLiteral("Delta"));
    // Lists shorter than the names: missing items give defaults.
    EXPECT_EQ(result.value()[0].subtitle, QString());
    EXPECT_EQ(result.value()[0].colorHex, QString());
    EXPECT_FALSE(result.value()[0].acceptsInput);
    EXPECT_EQ(result.value()[0].actionCount, 0);
    // Empty for another reason than the fields above: neither folder's membership list contains
    // "C".
    EXPECT_EQ(result.value()[0].folderName, QString());
}

TEST(BridgeParseLibrary, NamesAndIdentifiersAreTakenAsTheyArrive)
{
    // Spaces around a name survive and two shortcuts with the same identifier both stay, so code
    // that uses the result can't assume that identifiers are unique.
    QList<D> lists = twoShortcutLists();
    lists[0] = texts({QStringLiteral(" Same "), QStringLiteral(" Same ")});
    lists[1] = texts({QStringLiteral("X"), QStringLiteral("X")});
    const auto result = ShortcutsEventsBridge::parseLibrary(D::list(lists));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().size(), 2);
    EXPECT_EQ(result.value()[0].name, QStringLiteral(" Same "));
    EXPECT_EQ(result.value()[1].identifier, QStringLiteral("X"));
}

TEST(BridgeParseLibrary, FolderNamesWithoutTextAndMissingMemberships)
{
    // Folder 0 has no name and holds B, folder 1 is "Home" and holds a null and A, and folder 2,
    // "Extra", has no membership list. The null member is passed over, so A still gets "Home",
    // while B's folder gives it an empty name.
    QList<D> lists = twoShortcutLists();
    lists[6] = D::list({D::null(), D::text(QStringLiteral("Home")), D::text(QStringLiteral("Extra"))});
    lists[7] = D::list({texts({QStringLiteral("B")}), D::list({D::null(), D::text(QStringLiteral("A"))})});
    const auto result = ShortcutsEventsBridge::parseLibrary(D::list(lists));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value()[0].folderName, QStringLiteral("Home"));
    EXPECT_EQ(result.value()[1].folderName, QString()) << "its folder's name has no text";
}

struct ColorCase {
    friend void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    // No value stands for a colour missing from the reply, which is distinct from a null
    // descriptor; both give an empty string.
    std::optional<D> color;
    QString hex;
};

class BridgeColorHex : public ::testing::TestWithParam<ColorCase> {};

TEST_P(BridgeColorHex, ConvertsSixteenBitComponents)
{
    EXPECT_EQ(ShortcutsEventsBridge::colorHex(GetParam().color), GetParam().hex);
}

// A colour is either six bytes of data or a list of exactly three items. Five, seven and zero
// bytes give no colour, nor does a list of four. List items are clamped to 0..65535, so 70000, -5,
// 65535 becomes FF, 00, FF. A null item counts as 0, and the text "65535" is read as its number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeColorHex,
    ::testing::Values(
        ColorCase{"absent", std::nullopt, QString()},
        ColorCase{"data", rgb(65535, 32768, 0), QStringLiteral("#FF8000")},
        ColorCase{"listOfThree", D::list({D::int32(65535), D::int32(0), D::int32(0)}), QStringLiteral("#FF0000")},
        ColorCase{"clamped", D::list({D::int32(70000), D::int32(-5), D::int32(65535)}), QStringLiteral("#FF00FF")},
        ColorCase{"listWithMissingItem", D::list({D::int32(65535), D::null(), D::text(QStringLiteral("65535"))}),
                  QStringLiteral("#FF00FF")},
        ColorCase{"fourItems", D::list({D::int32(1), D::int32(2), D::int32(3), D::int32(4)}), QString()},
        ColorCase{"fiveBytes", D::data(DescriptorTypes::rgbColor, QByteArray(5, '\xff')), QString()},
        ColorCase{"sevenBytes", D::data(DescriptorTypes::rgbColor, QByteArray(7, '\xff')), QString()},
        ColorCase{"null", D::null(), QString()},
        // A text of six UTF-16 bytes has data of the right length: read like any six bytes.
        ColorCase{"threeCharacterText", D::text(QStringLiteral("abc")), QStringLiteral("#616263")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BridgeIconData, RawDataFirstThenTiffThenNothing)
{
    const QByteArray png("\x89PNG....", 8);
    EXPECT_EQ(ShortcutsEventsBridge::iconDataFromReply(D::data(DescriptorTypes::png, png)), png);
    // The length is passed because the data contains a zero byte, where the constructor would
    // otherwise stop. The eight bytes are "II*", the zero and "tiff".
    const QByteArray tiff("II*\0tiff", 8);
    // The object's own data is empty, so the TIFF can be reached solely through the coercion.
    const D object = D::data(DescriptorTypes::object, {}).withCoercion(DescriptorTypes::tiff, D::data(DescriptorTypes::tiff, tiff));
    EXPECT_EQ(ShortcutsEventsBridge::iconDataFromReply(object), tiff);
    EXPECT_EQ(ShortcutsEventsBridge::iconDataFromReply(D::data(DescriptorTypes::object, {})), std::nullopt);
    // A coercion that succeeds but yields no bytes counts as no icon, not as an icon of zero
    // bytes.
    const D emptyTiff = D::data(DescriptorTypes::object, {}).withCoercion(DescriptorTypes::tiff, D::data(DescriptorTypes::tiff, {}));
    EXPECT_EQ(ShortcutsEventsBridge::iconDataFromReply(emptyTiff), std::nullopt);
    EXPECT_EQ(ShortcutsEventsBridge::iconDataFromReply(D::null()), std::nullopt);
    // A list isn't searched for an image, even when its one item is a valid reply by itself.
    EXPECT_EQ(ShortcutsEventsBridge::iconDataFromReply(D::list({D::data(DescriptorTypes::png, png)})), std::nullopt);
}

struct OutputCase {
    friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    D reply;
    // No value means that the run gave no output; an empty text is reported the same way.
    std::optional<QString> text;
};

class BridgeOutputText : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BridgeOutputText, TurnsWhatARunReturnedIntoText)
{
    EXPECT_EQ(ShortcutsEventsBridge::outputText(GetParam().reply), GetParam().text);
}

// Lists are flattened at every depth shown and joined with line breaks: a list of "a" and "b"
// followed by "c" gives "a\nb\nc". Items without text add no blank line, so null, "a" and an empty
// text give just "a". A file gives its local path with the space as a plain space, not as a
// percent escape. Image data has no text form and gives no output.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeOutputText,
    ::testing::Values(
        OutputCase{"null", D::null(), std::nullopt},
        OutputCase{"text", D::text(QStringLiteral("Done")), QStringLiteral("Done")},
        OutputCase{"emptyText", D::text(QString()), std::nullopt},
        OutputCase{"number", D::int32(42), QStringLiteral("42")},
        OutputCase{"twoTexts", texts({QStringLiteral("one"), QStringLiteral("two")}), QStringLiteral("one\ntwo")},
        OutputCase{"listSkipsNothing", D::list({D::null(), D::text(QStringLiteral("a")), D::text(QString())}), QStringLiteral("a")},
        OutputCase{"listOfNothing", D::list({D::null(), D::null()}), std::nullopt},
        OutputCase{"emptyList", D::list({}), std::nullopt},
        OutputCase{"nestedLists", D::list({texts({QStringLiteral("a"), QStringLiteral("b")}), D::text(QStringLiteral("c"))}),
                   QStringLiteral("a\nb\nc")},
        OutputCase{"file", D::fileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/Trip Notes.txt"))), QStringLiteral("/tmp/Trip Notes.txt")},
        OutputCase{"listWithFile", D::list({D::fileURL(QUrl::fromLocalFile(QStringLiteral("/a b"))), D::text(QStringLiteral("x"))}),
                   QStringLiteral("/a b\nx")},
        OutputCase{"imageData", D::data(DescriptorTypes::png, QByteArray("\x89PNG", 4)), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
