// The waiting checks fail the test when their wait runs out, and pass once the condition holds.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

namespace {
void waitForSomethingThatNeverHolds()
{
    QTRY_VERIFY_WITH_TIMEOUT(false, 10);
}
void waitForAValueThatNeverComes()
{
    int value = 1;
    QTRY_COMPARE_WITH_TIMEOUT(value, 2, 10);
}
} // namespace

TEST(TestWaits, ARunOutWaitFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(waitForSomethingThatNeverHolds(), "Still false after 10 ms: false");
    EXPECT_FATAL_FAILURE(waitForAValueThatNeverComes(), "after waiting 10 ms");
}

TEST(TestWaits, AConditionThatComesTrueEndsTheWait)
{
    int value = 0;
    QTimer::singleShot(0, [&] { value = 2; });
    QTRY_COMPARE_WITH_TIMEOUT(value, 2, 5000);
    value = 0;
    QTimer::singleShot(0, [&] { value = 3; });
    QTRY_VERIFY_WITH_TIMEOUT(value == 3, 5000);
}
