/*
 * Checks the run-outcome banner in three layers: the content worked out from a summary, the state
 * that decides which outcome is visible and for how long, and the widget that draws it. The
 * scheduler comes from a clock that moves only when a test advances it, so the six-second wait
 * costs no real time, while sliding and fading do run in real time and are polled for. Widget
 * tests push outcomes in through the fake services and read back labels, geometry and opacity.
 * Tests on the app fixture repeat this in a library window and can save pictures of it.
 */
#include "app/LibraryWindow.h"
#include "app/OutcomeBanner.h"
#include "app/RootView.h"
#include "app/browse/BrowseStyle.h"

#include "AppFixture.h"
#include "FakeLibraryServices.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// A timer the test advances by hand.
struct ManualClock {
    std::chrono::milliseconds now{0};
    // Due times are absolute on the scale of now. Entries are emptied when they run but never
    // removed, so an empty list means that no wait was ever asked for.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waits;
    // The returned function keeps a pointer to this clock, so the clock must outlive whatever
    // holds it; the tests therefore declare it before the state or banner. There is no way to
    // cancel a wait, so a receiver has to cope with one that ends late.
    OutcomeBannerState::Scheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) {
            waits.emplace_back(now + delay, std::move(action));
        };
    }
    // Runs waits in the order they were asked for, not by due time. A wait is due when its time is
    // reached exactly: 6 s asked for at 0 runs once now is 6000 ms. An action must not ask for a
    // new wait, because growing the vector would invalidate this loop.
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        for (auto& [due, action] : waits) {
            if (action && due <= now) {
                // Taken out and cleared before the call, so that it runs once however often time
                // advances later. The explicit null is needed because a moved-from std::function
                // has no specified value.
                auto run = std::move(action);
                action = nullptr;
                run();
            }
        }
    }
};

RunOutcomeSummary outcome(const QString& name, std::optional<QString> output, std::optional<QString> error)
{
    return {QUuid::createUuid(), name, std::move(output), std::move(error)};
}
using namespace std::chrono_literals;
} // namespace

TEST(OutcomeBannerContent, TitlesMarksAndDetail)
{
    // A detail of nullopt differs from an optional holding an empty string, so the comparison also
    // proves that empty text leads to no detail at all.
    struct Case { RunOutcomeSummary o; bool failure; QString title; std::optional<QString> detail; };
    const Case cases[] = {
        {outcome("Backup", "Done", std::nullopt), false, "Ran Backup", QString("Done")},
        {outcome("Backup", std::nullopt, std::nullopt), false, "Ran Backup", std::nullopt},
        {outcome("Backup", "", std::nullopt), false, "Ran Backup", std::nullopt},
        {outcome("Backup", "ignored", QString("Disk full")), true, "Backup failed", QString("Disk full")},
        // An empty error is still a failure, and the output does not take its place.
        {outcome("Backup", "ignored", QString("")), true, "Backup failed", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto content = OutcomeBannerContent::of(c.o);
        EXPECT_EQ(content.isFailure, c.failure) << c.title.toStdString();
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.detail, c.detail) << c.title.toStdString();
        EXPECT_EQ(content.symbolName, c.failure ? "exclamationmark.triangle.fill" : "checkmark.circle.fill");
    }
}

// The first outcome is due at 6 s, the second arrives at 3 s and is due at 9 s. Both waits run to
// their end, so the state must ignore the one that belongs to a replaced outcome.
TEST(OutcomeBannerState, EachOutcomeGetsItsOwnSixSeconds)
{
    ManualClock clock;
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    OutcomeBannerState state(std::nullopt, clock.scheduler());
    state.observeLatestOutcome(first);
    EXPECT_EQ(state.visibleID(), first);
    clock.advance(3s);
    state.observeLatestOutcome(second); // replaces the first at once
    EXPECT_EQ(state.visibleID(), second);
    clock.advance(3s);                  // the first outcome's wait ends: nothing happens
    EXPECT_EQ(state.visibleID(), second);
    // This brings the clock to 8999 ms, one short of the second outcome's end.
    clock.advance(2999ms);
    EXPECT_EQ(state.visibleID(), second);
    clock.advance(1ms);                 // six seconds after the second arrived
    EXPECT_EQ(state.visibleID(), std::nullopt);
}

TEST(OutcomeBannerState, InitialOutcomeIsNotShownAndClosingEndsTheWait)
{
    ManualClock clock;
    const QUuid old = QUuid::createUuid(), next = QUuid::createUuid();
    OutcomeBannerState state(old, clock.scheduler());
    state.observeLatestOutcome(old);
    EXPECT_EQ(state.visibleID(), std::nullopt);
    // Nothing was even scheduled, which is stricter than nothing being visible.
    EXPECT_TRUE(clock.waits.empty());

    state.observeLatestOutcome(next);
    state.close();
    EXPECT_EQ(state.visibleID(), std::nullopt);
    // The clock still holds the wait for the closed outcome; letting it end must change nothing.
    clock.advance(6s);
    EXPECT_EQ(state.visibleID(), std::nullopt);
    // The same outcome staying latest is not shown again.
    state.observeLatestOutcome(next);
    EXPECT_EQ(state.visibleID(), std::nullopt);
}

namespace {
// A banner over a shown 1000 × 600 window.
struct BannerInWindow {
    // Member order matters: destruction runs in reverse, so the window deletes its child banner
    // while the services and the clock still exist.
    ManualClock clock;
    FakeLibraryServices services;
    QWidget window;
    OutcomeBanner* banner;
    BannerInWindow()
    {
        window.resize(1000, 600);
        banner = new OutcomeBanner(services, clock.scheduler(), &window);
        // A child widget counts as visible only while its window is shown, so the visibility
        // checks depend on this.
        window.show();
    }
};
} // namespace

TEST(OutcomeBannerWidget, ShowsTheCardAndTheCloseButtonHidesIt)
{
    BannerInWindow shown;
    // Plain references, not a structured binding: the waiting checks capture them in a lambda.
    ManualClock& clock = shown.clock;
    FakeLibraryServices& services = shown.services;
    QWidget& window = shown.window;
    OutcomeBanner* banner = shown.banner;
    EXPECT_FALSE(banner->isVisible());

    // Ten letters, a space and a single word of 189 letters, to press against the width limit.
    services.publish(outcome("Resize Images", std::nullopt, QString(200, QChar('x')).replace(10, 1, " ")));
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "Resize Images failed");
    EXPECT_TRUE(banner->detailLabel()->isVisibleTo(banner));
    const QRect place = banner->placement(window.size());
    EXPECT_LE(place.width(), 520);
    // QRect::bottom() is one less than the true edge, hence the added 1: the card ends at 580,
    // leaving a margin of 20.
    EXPECT_EQ(place.bottom() + 1, 600 - 20);
    // For a width of 520 this is (240 + 759 + 1) / 2 = 500; the tolerance covers rounding with odd
    // widths.
    EXPECT_NEAR((place.left() + place.right() + 1) / 2, 500, 1);

    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    // The state empties at once, but the widget hides only after its way out, so the next check
    // polls.
    EXPECT_EQ(banner->state().visibleID(), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 2000);

    services.publish(outcome("Greet", "Hello", std::nullopt));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "Ran Greet");
    EXPECT_EQ(banner->detailLabel()->text(), "Hello");
    clock.advance(6s);
    QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 2000);
}

namespace {
// The lowest the card went and how faint it got while it moved.
struct TransitionLog : QObject {
    // y grows downwards, so the lowest place is the greatest y. Starting from the smallest int
    // lets the first move set it.
    int lowestTop = std::numeric_limits<int>::min();
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move)
            lowestTop = std::max(lowestTop, static_cast<QWidget*>(watched)->y());
        return false;
    }
};
} // namespace

TEST(OutcomeBannerWidget, ComesFromAndGoesToTheBottomEdgeWithAFade)
{
    BannerInWindow shown;
    // Plain references, not a structured binding: the waiting checks capture them in a lambda.
    FakeLibraryServices& services = shown.services;
    QWidget& window = shown.window;
    OutcomeBanner* banner = shown.banner;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // No event loop runs between this call and the reads below, so they still see where the
    // transition starts.
    services.publish(outcome("Greet", "Hello", std::nullopt));
    ASSERT_TRUE(banner->isVisible());
    // It starts at the bottom edge, fully faded, and ends in place.
    EXPECT_EQ(banner->y(), 600);
    EXPECT_EQ(banner->opacity(), 0);
    const QRect place = banner->placement(window.size());
    QTRY_COMPARE_WITH_TIMEOUT(banner->geometry(), place, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(banner->opacity(), 1.0, 2000);

    TransitionLog log;
    // Installed only after the card has arrived, because the way in also starts at 600 and would
    // satisfy the check by itself.
    banner->installEventFilter(&log);
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 2000);
    EXPECT_EQ(log.lowestTop, 600);
    EXPECT_EQ(banner->opacity(), 0);
}

// Output with line breaks is cut to four lines too; a short text keeps its own width.
TEST(OutcomeBannerWidget, DetailHasAtMostFourLinesAndItsOwnWidth)
{
    ManualClock clock;
    FakeLibraryServices services;
    OutcomeBanner banner(services, clock.scheduler());
    EXPECT_EQ(banner.detailLabel()->font(), BrowseStyle::callout());
    const QFontMetrics metrics(banner.detailLabel()->font());

    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("Line %1 of the report").arg(i);
    struct Case { QString output; QStringList shown; };
    // Twelve lines keep four and gain an ellipsis, while exactly four stay unmarked. "\r\n" counts
    // as one break, and an empty line takes up a line of its own.
    const Case cases[] = {
        {twelve.join('\n'), {"Line 1 of the report", "Line 2 of the report", "Line 3 of the report",
                              QStringLiteral("Line 4 of the report\u2026")}},
        {twelve.mid(0, 4).join("\r\n"), twelve.mid(0, 4)},
        {"Logged 250 ml of water.", {"Logged 250 ml of water."}},
        {"First\n\nThird", {"First", "", "Third"}},
    };
    for (const Case& c : cases) {
        services.publish(outcome("Report", c.output, std::nullopt));
        EXPECT_EQ(banner.detailLabel()->text().split('\n'), c.shown);
        EXPECT_LE(banner.detailLabel()->sizeHint().height(), 4 * metrics.lineSpacing() + 2);
        // Nothing is wrapped again: the card is wide enough for its widest line.
        const QRect place = banner.placement(QSize(1000, 600));
        // The label gets its width from the banner's size, so the placement is applied before
        // measuring.
        banner.setGeometry(place);
        int widest = 0;
        for (const QString& line : c.shown)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        EXPECT_GE(banner.detailLabel()->width(), widest) << c.output.toStdString();
        EXPECT_LE(place.width(), 520);
    }
    // A short line keeps the card narrow.
    EXPECT_LT(banner.placement(QSize(1000, 600)).width(), 520);
}

// The card in a library window, for looking at it: $PAVORIN_SHOT_DIR/banner.png.
class OutcomeBannerWindowTest : public AppFixture {};

TEST_F(OutcomeBannerWindowTest, TwelveLineOutputStaysInTheWindow)
{
    LibraryWindow* window = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("%1 files copied to /backup/photos/2026-%2").arg(i * 10).arg(i, 2, 10, QLatin1Char('0'));
    services.publish(RunOutcomeSummary{QUuid::createUuid(), "Back Up Photos", lines.join('\n'), std::nullopt});
    OutcomeBanner* banner = window->rootView()->banner();
    // Waits out the arrival: a card still near the bottom edge would pass the position check below
    // whatever its height.
    QTRY_COMPARE_WITH_TIMEOUT(banner->opacity(), 1.0, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(banner->geometry(), banner->placement(window->rootView()->size()), 2000);
    EXPECT_EQ(banner->detailLabel()->text().split('\n').size(), 4);
    // The height limit below is 28 pixels of padding, six line spacings for five lines of text,
    // and 8 pixels of slack.
    const QFontMetrics metrics(banner->detailLabel()->font());
    // Title, four lines and the padding: far from the window's top.
    EXPECT_LT(banner->height(), 2 * 14 + metrics.lineSpacing() * 6 + 8);
    EXPECT_GT(banner->y(), window->rootView()->height() / 2);
    const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR");
    if (!dir.isEmpty())
        window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/banner.png"));
}

TEST(OutcomeBannerWidget, LongDetailIsCutToFourLines)
{
    FakeLibraryServices services;
    ManualClock clock;
    OutcomeBanner banner(services, clock.scheduler());
    // Comes to 550 characters without a line break, so the three breaks counted below were put in
    // by the wrapping.
    QString longText;
    for (int i = 0; i < 80; ++i)
        longText += QStringLiteral("word%1 ").arg(i);
    services.publish(outcome("Long", longText, std::nullopt));
    const QString shown = banner.detailLabel()->text();
    EXPECT_LT(shown.size(), longText.size());
    EXPECT_EQ(shown.count('\n'), 3);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}

// A failure has its verb at the end, so the name must be shortened before " failed" is added. A
// success starts with "Ran", so there the ellipsis comes last.
TEST_F(OutcomeBannerWindowTest, ALongNameIsCutButNeverTheVerb)
{
    LibraryWindow* window = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    OutcomeBanner* banner = window->rootView()->banner();
    const QString name = QStringLiteral("Export every quarterly report to the shared finance folders"); // 59 characters
    ASSERT_EQ(name.size(), 59);
    struct Case {
        const char* label;
        std::optional<QString> error;
        QString start;
        QString end;
    };
    for (const Case& c : {Case{"failure", QString("Disk full"), QString("Export"), QString("\u2026 failed")},
                          Case{"success", std::nullopt, QString("Ran Export"), QString("\u2026")}}) {
        SCOPED_TRACE(c.label);
        services.publish(RunOutcomeSummary{QUuid::createUuid(), name + QStringLiteral("\nsecond line"), QString("Done"), c.error});
        // The label's rectangle is compared with the text's width below, so the card must have its
        // final size first.
        QTRY_COMPARE_WITH_TIMEOUT(banner->geometry(), banner->placement(window->rootView()->size()), 2000);
        QLabel* title = banner->titleLabel();
        const QString drawn = title->text();
        EXPECT_TRUE(drawn.startsWith(c.start)) << drawn.toStdString();
        EXPECT_TRUE(drawn.endsWith(c.end)) << drawn.toStdString();
        EXPECT_FALSE(drawn.contains('\n'));
        // The whole title is drawn in the label, on one line.
        EXPECT_LE(title->fontMetrics().horizontalAdvance(drawn), title->contentsRect().width());
        EXPECT_LE(banner->width(), 520);
        const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR");
        if (!dir.isEmpty())
            window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/banner-long-") + c.label + QStringLiteral(".png"));
    }
}
