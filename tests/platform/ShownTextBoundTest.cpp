// What of a text from outside is laid out: at most a bounded prefix, never half a character.

#include "platform/ShownText.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownTextBound, LongTextsAreCutToABoundedPrefixWithAnEllipsis)
{
    const qsizetype bound = ShownText::maximumLaidOutLength;
    const QString ellipsis(QChar(0x2026));
    const QString pair = QStringLiteral("\U0001F600"); // two UTF-16 units
    struct Case {
        const char* label;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"short", QStringLiteral("Backup"), QStringLiteral("Backup")},
        {"exactlyTheBound", QString(bound, u'a'), QString(bound, u'a')},
        {"oneOver", QString(bound + 1, u'a'), QString(bound, u'a') + ellipsis},
        {"huge", QString(5'000'000, u'a'), QString(bound, u'a') + ellipsis},
        // A pair that would straddle the cut goes whole to the part that is left out.
        {"pairAtTheCut", QString(bound - 1, u'a') + pair + QStringLiteral("b"), QString(bound - 1, u'a') + ellipsis},
        {"pairBeforeTheCut", QString(bound - 2, u'a') + pair + QStringLiteral("bb"), QString(bound - 2, u'a') + pair + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ShownText::bounded(c.text), c.shown);
    }
    // The texts for menus and tooltips are bounded too.
    EXPECT_EQ(ShownText::forMnemonics(QString(bound + 5, u'&')), QString(2 * bound, u'&') + ellipsis);
    EXPECT_EQ(ShownText::forRichText(QString(bound + 5, u'a')), QString(bound, u'a') + ellipsis);
}

} // namespace
