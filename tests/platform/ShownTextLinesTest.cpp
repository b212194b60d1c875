// How a text from outside is prepared for places that show one line, titles and wrapped labels.

#include "platform/ShownText.h"

#include <gtest/gtest.h>

namespace {

// Covers which characters end the first line, and when the ellipsis appears: only if something
// visible was left out.
TEST(ShownTextLines, OneLineShowsTheFirstLineWithAnEllipsisAndTabsAsSpaces)
{
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char* label;
        QString text;
        QString shown;
    };
    // Two cases traced: a text that starts with two breaks and a space loses them, shows "Log" and
    // gets an ellipsis for the hidden "Water". "Log Water" followed by breaks and a space hides
    // nothing visible and gets none. The long case is cut by length and by a line break, yet ends
    // in a single ellipsis.
    const Case cases[] = {
        {"plain", QStringLiteral("Log Water"), QStringLiteral("Log Water")},
        {"tab", QStringLiteral("Log\tWater"), QStringLiteral("Log Water")},
        {"newline", QStringLiteral("Log\nWater"), QStringLiteral("Log") + ellipsis},
        {"carriageReturn", QStringLiteral("Log\r\nWater"), QStringLiteral("Log") + ellipsis},
        {"lineSeparator", QStringLiteral("Log") + QChar(0x2028) + QStringLiteral("Water"), QStringLiteral("Log") + ellipsis},
        {"paragraphSeparator", QStringLiteral("Log") + QChar(0x2029) + QStringLiteral("Water"), QStringLiteral("Log") + ellipsis},
        {"nextLine", QStringLiteral("Log") + QChar(0x85) + QStringLiteral("Water"), QStringLiteral("Log") + ellipsis},
        {"trailingBreaksHideNothing", QStringLiteral("Log Water\n \n"), QStringLiteral("Log Water")},
        {"leadingBreaksSkipped", QStringLiteral("\n\n Log\nWater"), QStringLiteral("Log") + ellipsis},
        {"onlyBreaks", QStringLiteral("\n\r\n"), QString()},
        {"long", QString(5000, u'a') + QStringLiteral("\nb"), QString(ShownText::maximumLaidOutLength, u'a') + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ShownText::oneLine(c.text), c.shown);
    }
}

// Qt replaces [*] in a window title by the modified marker and shows a doubled one literally. Two
// adjacent markers therefore become four, while "[ * ]" with spaces is no marker and stays.
TEST(ShownTextLines, WindowTitlesWriteTheModifiedMarkerTwice)
{
    EXPECT_EQ(ShownText::forWindowTitle(QStringLiteral("Notes [*] draft")), QStringLiteral("Notes [*][*] draft"));
    EXPECT_EQ(ShownText::forWindowTitle(QStringLiteral("[*][*]")), QStringLiteral("[*][*][*][*]"));
    EXPECT_EQ(ShownText::forWindowTitle(QStringLiteral("[*] [ * ]")), QStringLiteral("[*][*] [ * ]"));
}

TEST(ShownTextLines, LongRunsMayBreakAnywhereAndNothingElseChanges)
{
    const QChar space(0x200B);
    // Takes its argument by value because QString::remove changes the string in place.
    auto unbroken = [space](QString s) { return s.remove(space); };
    const QString identifier = QStringLiteral("9F3C2B1A-77E4-4C1D-9E2B-0D7A5C3E1F20");
    const QString shown = ShownText::breakableAnywhere(identifier);
    EXPECT_EQ(unbroken(shown), identifier);
    EXPECT_GT(shown.count(space), 10);
    // Words of ordinary length stay as they are, and a character made of two units stays whole.
    EXPECT_EQ(ShownText::breakableAnywhere(QStringLiteral("Last Modified 3 Mar")), QStringLiteral("Last Modified 3 Mar"));
    // Twenty letters make the run long enough to be broken; the three surrogate pairs after them
    // are where a break could fall inside a character.
    const QString pairs = QString(20, u'a') + QStringLiteral("\U0001F600\U0001F600\U0001F600");
    const QString brokenPairs = ShownText::breakableAnywhere(pairs);
    EXPECT_EQ(unbroken(brokenPairs), pairs);
    // A high surrogate must be followed directly by its low one. The loop stops one short of the
    // end because it looks at the next unit.
    for (qsizetype i = 0; i + 1 < brokenPairs.size(); ++i)
        EXPECT_FALSE(brokenPairs.at(i).isHighSurrogate() && !brokenPairs.at(i + 1).isLowSurrogate()) << i;
}

} // namespace
