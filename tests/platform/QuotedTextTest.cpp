// Names quoted in the program's own messages.

#include "platform/QuotedText.h"

#include <gtest/gtest.h>

namespace {

// Nothing is escaped: straight quotes, ampersands and angle brackets pass through unchanged, and
// empty text still gets both marks.
TEST(QuotedText, PutsTheTextBetweenCurlyQuotationMarksAsItIs)
{
    EXPECT_EQ(curlyQuoted(QStringLiteral("Begin Sync")), QStringLiteral("\u201CBegin Sync\u201D"));
    EXPECT_EQ(curlyQuoted(QString()), QStringLiteral("\u201C\u201D"));
    EXPECT_EQ(curlyQuoted(QStringLiteral("\"R&D\" <b>")), QStringLiteral("\u201C\"R&D\" <b>\u201D"));
}

} // namespace
