#include "app/OutcomeBanner.h"

#include "FakeLibraryServices.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// A timer the test advances by hand.
struct ManualClock {
    std::chrono::milliseconds now{0};
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waits;
    OutcomeBannerState::Scheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) {
            waits.emplace_back(now + delay, std::move(action));
        };
    }
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        for (auto& [due, action] : waits) {
            if (action && due <= now) {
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
    EXPECT_TRUE(clock.waits.empty());

    state.observeLatestOutcome(next);
    state.close();
    EXPECT_EQ(state.visibleID(), std::nullopt);
    clock.advance(6s);
    EXPECT_EQ(state.visibleID(), std::nullopt);
    // The same outcome staying latest is not shown again.
    state.observeLatestOutcome(next);
    EXPECT_EQ(state.visibleID(), std::nullopt);
}

TEST(OutcomeBannerWidget, ShowsTheCardAndTheCloseButtonHidesIt)
{
    ManualClock clock;
    FakeLibraryServices services;
    QWidget window;
    window.resize(1000, 600);
    auto* banner = new OutcomeBanner(services, clock.scheduler(), &window);
    window.show();
    EXPECT_FALSE(banner->isVisible());

    services.publish(outcome("Resize Images", std::nullopt, QString(200, QChar('x')).replace(10, 1, " ")));
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "Resize Images failed");
    EXPECT_TRUE(banner->detailLabel()->isVisibleTo(banner));
    const QRect place = banner->placement(window.size());
    EXPECT_LE(place.width(), 520);
    EXPECT_EQ(place.bottom() + 1, 600 - 20);
    EXPECT_EQ((place.left() + place.right() + 1) / 2, 500);

    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());

    services.publish(outcome("Greet", "Hello", std::nullopt));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "Ran Greet");
    EXPECT_EQ(banner->detailLabel()->text(), "Hello");
    clock.advance(6s);
    EXPECT_FALSE(banner->isVisible());
}

TEST(OutcomeBannerWidget, LongDetailIsCutToFourLines)
{
    FakeLibraryServices services;
    ManualClock clock;
    OutcomeBanner banner(services, clock.scheduler());
    QString longText;
    for (int i = 0; i < 80; ++i)
        longText += QStringLiteral("word%1 ").arg(i);
    services.publish(outcome("Long", longText, std::nullopt));
    const QString shown = banner.detailLabel()->text();
    EXPECT_LT(shown.size(), longText.size());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}
