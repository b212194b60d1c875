/*
 * Pins down the rules for reading, writing, naming and shading colours, and for sorting,
 * comparing, trimming, storing and lower-casing text. Most tests walk a table of inputs with their
 * expected results, so a new edge case is usually one more row. Colour channels are fractions from
 * 0 to 1, and text that isn't a colour gives a fallback instead of an error. One test starts this
 * same program again as a child process, because it needs another locale.
 */
#include "model/ColorHex.h"
#include "model/PlainOrder.h"
#include "model/ShortcutItem.h"
#include "model/TextCompare.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>

namespace {

// Compares within 1e-9, as channels such as 248/255 have no exact binary form. EXPECT rather than
// ASSERT reports every channel that is off.
void expectRGB(const RGB& actual, double r, double g, double b)
{
    EXPECT_NEAR(actual.red, r, 1e-9);
    EXPECT_NEAR(actual.green, g, 1e-9);
    EXPECT_NEAR(actual.blue, b, 1e-9);
}

} // namespace

TEST(ColorHex, ReadsLenientlyAndRejectsEverythingElse)
{
    const RGB orange{1, 128 / 255.0, 0};
    // The # is optional, case doesn't matter, and spaces, tabs, the no-break space and the em
    // space are trimmed from both ends.
    for (const QString& text : QStringList{"#ff8000", "FF8000", " #FF8000 ", "\t#FF8000\t", QString::fromUtf8("\u00A0#FF8000\u2003")}) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(parseHex(text).has_value());
        expectRGB(*parseHex(text), orange.red, orange.green, orange.blue);
    }
    // A newline isn't trimmed, exactly six characters must follow at most one #, and fullwidth
    // letters aren't hex digits. "-00001" fails because its value is below zero.
    for (const QString& text : QStringList{"#FF8000\n", "##FF8000", "#F80", "#FF800080", "#GG8000", "", "-00001", "+-0000", QString::fromUtf8("#\uFF26\uFF26" "8000")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(parseHex(text).has_value());
        // The two readers fall back differently: rgbComponents gives a fixed grey, colorFromHex
        // the colour its caller passed in.
        expectRGB(rgbComponents(text), 0.45, 0.45, 0.5);
        EXPECT_EQ(colorFromHex(text, Qt::magenta), QColor(Qt::magenta));
    }
    // A leading sign takes up one of the six characters. "+FF800" leaves the digits FF800, read as
    // 0x0FF800: red 0F = 15, green F8 = 248, blue 0. A minus passes only with the value zero.
    expectRGB(rgbComponents("+FF800"), 15 / 255.0, 248 / 255.0, 0);
    expectRGB(rgbComponents("-00000"), 0, 0, 0);
    EXPECT_EQ(colorFromHex("#FF8000", Qt::black).name(), "#ff8000");
}

TEST(ColorHex, WritesSixUpperCaseDigitsAndClampsChannels)
{
    // Channels are rounded: 0.5 * 255 = 127.5 gives 128, written 80. Values outside 0 to 1 are
    // clamped first, and NaN counts as 0.
    struct Case { double r, g, b; const char* hex; } cases[] = {
        {1, 0.5, 0, "#FF8000"}, {0, 0, 0, "#000000"}, {1, 1, 1, "#FFFFFF"},
        {-0.5, 2, 1.0001, "#00FFFF"}, {std::nan(""), 0.2, 0.4, "#003366"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexString(c.r, c.g, c.b), c.hex);
}

TEST(ColorHex, NamesColourFamilies)
{
    // Several rows sit on either side of a border. {0.5, 0.25, 0} has the hue of {1, 0.5, 0}, 30
    // degrees, and stays Orange although darker, while the less saturated {0.5, 0.3, 0.2} is
    // Brown. On the red side, hue 330 is Pink and 348 is Red.
    struct Case { double r, g, b; const char* name; } cases[] = {
        {0.45, 0.45, 0.5, "Gray"}, {1, 0, 0, "Red"}, {1, 0.5, 0, "Orange"}, {0.5, 0.3, 0.2, "Brown"},
        {0.5, 0.25, 0, "Orange"}, {1, 1, 0, "Yellow"}, {1, 0, 0.5, "Pink"}, {1, 0, 0.2, "Red"},
        {0, 0, 1, "Blue"}, {0.3, 0, 1, "Indigo"}, {0, 1, 0, "Green"}, {0, 0.8, 0.8, "Teal"}, {0.6, 0, 1, "Purple"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colorName(c.r, c.g, c.b), c.name) << c.r << "," << c.g << "," << c.b;
    QStringList paletteNames;
    for (const NamedColor& n : namedColorPalette()) paletteNames << n.name;
    EXPECT_EQ(paletteNames, (QStringList{"Red", "Orange", "Yellow", "Green", "Teal", "Blue", "Indigo", "Purple", "Pink", "Brown", "Gray"}));
}

TEST(ColorHex, AFolderTintsWithItsOwnColourOrTheAccent)
{
    const QColor accent(0x0A, 0x84, 0xFF);
    EXPECT_EQ(folderTint("", accent), accent);
    // Unreadable text gives the accent, just like an empty colour, and not the grey of
    // rgbComponents.
    EXPECT_EQ(folderTint("nonsense", accent), accent);
    EXPECT_EQ(folderTint("#FF0000", accent), QColor(0xFF, 0, 0));
    EXPECT_EQ(folderTint("00ff00", accent), QColor(0, 0xFF, 0));
}

TEST(ColorHex, GradientsLightenAndDarken)
{
    // The top is moved 12% of the way to white, so white stays 1 and black becomes 0.12. The
    // bottom is darkened: white drops to 0.86 and black stays 0.
    IconGradient white = iconGradient(1, 1, 1);
    expectRGB(white.top, 1, 1, 1);
    expectRGB(white.bottom, 0.86, 0.86, 0.86);
    IconGradient black = iconGradient(0, 0, 0);
    expectRGB(black.top, 0.12, 0.12, 0.12);
    expectRGB(black.bottom, 0, 0, 0);

    ShortcutItem item("x", "x");
    item.setColorHex("#FFFFFF");
    item.setIconTopHex("#000000");
    EXPECT_EQ(item.iconGradient(), iconGradient(1, 1, 1)) << "one icon colour missing: the shortcut's own colour";
    item.setIconBottomHex("#000000");
    // With both icon colours set, they replace the shortcut's colour, and each end is lightened:
    // the bottom is 0.12 too, not darkened to 0.
    expectRGB(item.iconGradient().top, 0.12, 0.12, 0.12);
    expectRGB(item.iconGradient().bottom, 0.12, 0.12, 0.12);
    item.setIconTopHex("bad");
    item.setIconBottomHex("bad");
    // "bad" still counts as a set colour, so the fallback grey is used and lightened: 0.45 + 0.12
    // * 0.55 = 0.516 and 0.5 + 0.12 * 0.5 = 0.56.
    expectRGB(item.iconGradient().top, 0.516, 0.516, 0.56);
    expectRGB(item.iconGradient().bottom, 0.516, 0.516, 0.56);
}

TEST(TextCompare, NamesSortNaturallyIgnoringCase)
{
    QStringList names{"Tag 10", "tag 2", "Tag 1", "alpha", "Beta", "file20", "file3"};
    // Digits compare as numbers: file3 comes before file20 because 3 < 20, though the character
    // '2' sorts before '3'.
    std::stable_sort(names.begin(), names.end(), TextCompare::localizedStandardLess);
    EXPECT_EQ(names, (QStringList{"alpha", "Beta", "file3", "file20", "Tag 1", "tag 2", "Tag 10"}));
    // Sort keys must give the same order as the direct comparison.
    EXPECT_LT(TextCompare::localizedStandardSortKey("file3").compare(TextCompare::localizedStandardSortKey("file20")), 0);
}

// Under the C locale, where Qt's collator compares plainly, names must still sort naturally.
TEST(TextCompare, NaturalOrderHoldsUnderTheCLocale)
{
    // Only the child has this variable set. It sorts, reports through its exit code and leaves;
    // without this branch each child would start another one.
    if (qEnvironmentVariable("PAVORIN_CHILD") == "c-locale") {
        QStringList names{"Tag 10", "tag 2", "Tag 1"};
        std::stable_sort(names.begin(), names.end(), TextCompare::localizedStandardLess);
        std::exit(names == QStringList{"Tag 1", "tag 2", "Tag 10"} ? 0 : 3);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PAVORIN_CHILD", "c-locale");
    // LC_ALL overrides LANG and the other locale variables, so the child runs under C whatever the
    // caller's settings. The offscreen platform spares it a display.
    env.insert("LANG", "C");
    env.insert("LC_ALL", "C");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // The filter has to match this test's name exactly. If the test is renamed alone, the child
    // never reaches the check above.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TextCompare.NaturalOrderHoldsUnderTheCLocale"});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

TEST(TextCompare, CodePointOrderIsNotUtf16UnitOrder)
{
    // U+FF5E sorts before U+1F600 by code point, after it by UTF-16 units (0xD83D).
    const QString fullwidthTilde = QString::fromUtf8("\uFF5E");
    const QString emoji = QString::fromUtf8("\U0001F600");
    EXPECT_LT(TextCompare::codePointCompare(fullwidthTilde, emoji), 0);
    EXPECT_GT(QString::compare(fullwidthTilde, emoji), 0);
    EXPECT_EQ(TextCompare::codePointCompare("abc", "abc"), 0);
    // A text that is the start of another sorts before it.
    EXPECT_LT(TextCompare::codePointCompare("ab", "abc"), 0);
}

TEST(TextCompare, StorableTextHasNoLoneSurrogate)
{
    const QChar high(0xD83D), low(0xDE00), replacement(QChar::ReplacementCharacter);
    const struct {
        QString text;
        QString storable;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QString() + high + low, QString() + high + low}, // a pair stays
        {QStringLiteral("a") + high, QStringLiteral("a") + replacement},
        {low + QStringLiteral("a"), replacement + QStringLiteral("a")},
        {QString() + low + high, QString() + replacement + replacement},
        {QString() + high + high + low, QString() + replacement + high + low},
    };
    // In the last row the first high surrogate has no partner and is replaced, while the second
    // pairs with the low one and stays. UTF-8 can't carry a lone surrogate, so replacing it
    // beforehand keeps the text in memory equal to what is read back.
    for (const auto& c : cases) {
        EXPECT_EQ(TextCompare::storableText(c.text), c.storable);
        // Through the store's encoding and back unchanged.
        EXPECT_EQ(QString::fromUtf8(c.storable.toUtf8()), c.storable);
    }
}

TEST(PlainOrder, LowerCasesWithTheFullMappingAndTheFinalSigma)
{
    struct Case { const char* text; const char* lowered; };
    const Case cases[] = {
        {"\u039b\u039f\u0393\u039f\u03a3", "\u03bb\u03bf\u03b3\u03bf\u03c2"},          // word end
        {"\u039f\u0394\u039f\u03a3 \u03a3\u039f\u03a6\u0399\u0391", "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03bf\u03c6\u03b9\u03b1"},
        {"\u03a3", "\u03c3"},                                                        // no letter before
        {"\u0391\u03a3.", "\u03b1\u03c2."},                                            // punctuation after
        {"\u0391\u03a3'\u0391", "\u03b1\u03c3'\u03b1"},                                 // apostrophe inside a word
        {"\u0391\u0301\u03a3", "\u03ac\u03c2"},                                          // a mark between letter and sigma
        {"\u0391\u03a3\u0301", "\u03b1\u03c2\u0301"},                                   // a mark after it (left composed as is)
        {"\U00010400\u03a3", "\U00010428\u03c2"},                                         // a cased letter beyond the BMP
        {"1\u03a3", "1\u03c3"},
        {"\u0130stanbul", "i\u0307stanbul"},
        {"\u212a", "k"},
        {"Stra\u00dfe", "stra\u00dfe"},
    };
    // A capital sigma becomes the final form only with a letter before it in the word and none
    // after, looking past marks and apostrophes. The expected text is normalized to form C because
    // the result is composed: alpha plus a separate accent comes back as one character.
    for (const Case& c : cases)
        EXPECT_EQ(PlainOrder::lowerCanonical(QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.lowered).normalized(QString::NormalizationForm_C))
            << c.text;
}

TEST(TextCompare, CanonicalEquivalenceAndHorizontalTrim)
{
    EXPECT_TRUE(TextCompare::canonicallyEqual(QString::fromUtf8("Caf\u00E9"), QString::fromUtf8("Cafe\u0301")));
    EXPECT_FALSE(TextCompare::canonicallyEqual("Cafe", QString::fromUtf8("Caf\u00E9")));
    // The no-break and ideographic spaces go too, but the space inside the text stays. Newlines
    // aren't horizontal, so they block the trim.
    EXPECT_EQ(TextCompare::trimHorizontalWhitespace(QString::fromUtf8("\t \u00A0x y\u3000 ")), "x y");
    EXPECT_EQ(TextCompare::trimHorizontalWhitespace("\nx\n"), "\nx\n");
}
