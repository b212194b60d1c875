#include "FakeShortcutsHost.h"

#include "integration/CallbackDelivery.h"
#include "integration/ShortcutRunner.h"
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

TEST(CallbackDelivery, UrlsOfEveryStartReachTheRunningInstancesRunner)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("pavorin.socket"));
    auto bridge = std::make_unique<ShortcutsEventsBridge>(std::make_shared<FakeShortcutsHost>());
    ShortcutRunner firstRunner(bridge.get());
    SingleInstance first(socket);
    ASSERT_TRUE(CallbackDelivery::start(first, {QStringLiteral("pavorin://run-success?name=At%20Start")}, firstRunner));
    // The start's own URL waits for the event loop, by when the window that shows it exists.
    EXPECT_FALSE(firstRunner.latestOutcome());
    QSignalSpy atStart(&firstRunner, &ShortcutRunner::latestOutcomeChanged);
    ASSERT_TRUE(atStart.wait(3000));
    ASSERT_TRUE(firstRunner.latestOutcome());
    EXPECT_EQ(firstRunner.latestOutcome()->shortcutName, QStringLiteral("At Start"));

    // A second start, as the system makes it for a callback, hands its URL over and quits.
    ShortcutRunner secondRunner(bridge.get());
    SingleInstance second(socket);
    QSignalSpy outcomes(&firstRunner, &ShortcutRunner::latestOutcomeChanged);
    EXPECT_FALSE(CallbackDelivery::start(
        second, {QStringLiteral("pavorin://run-error?name=Backup&errorMessage=Disk%20full")}, secondRunner));
    EXPECT_FALSE(secondRunner.latestOutcome());
    ASSERT_TRUE(outcomes.wait(3000));
    EXPECT_EQ(firstRunner.latestOutcome()->shortcutName, QStringLiteral("Backup"));
    EXPECT_EQ(firstRunner.latestOutcome()->error, std::optional<QString>(QStringLiteral("Disk full")));
}

} // namespace
