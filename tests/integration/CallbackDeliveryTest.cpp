/*
 * Starts CallbackDelivery over real SingleInstance sockets in a temporary folder and checks which
 * ShortcutRunner ends up holding the outcome of a callback URL. The first start on a socket
 * becomes Primary and reads its own URL once the event loop turns; a later start on the same
 * socket is Forwarded, and its URL surfaces in the first start's runner. The two roles therefore
 * depend on the order of the start calls and on the first instance staying alive. The runners
 * share one bridge over a fake host, so no real shortcut runs.
 */
#include "FakeShortcutsHost.h"

#include "integration/CallbackDelivery.h"
#include "integration/CallbackURL.h"
#include "integration/ShortcutRunner.h"
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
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
    ASSERT_EQ(CallbackDelivery::start(first, {QStringLiteral("pavorin://run-success?name=At%20Start")}, firstRunner), SingleInstance::Role::Primary);
    // The start's own URL waits for the event loop, by when the window that shows it exists.
    EXPECT_FALSE(firstRunner.latestOutcome());
    // Creating the spy after start still catches the signal, because the outcome is set only when
    // the event loop turns inside wait.
    QSignalSpy atStart(&firstRunner, &ShortcutRunner::latestOutcomeChanged);
    ASSERT_TRUE(atStart.wait(3000));
    ASSERT_TRUE(firstRunner.latestOutcome());
    EXPECT_EQ(firstRunner.latestOutcome()->shortcutName, QStringLiteral("At Start"));

    // A second start, as the system makes it for a callback, hands its URL over and quits.
    ShortcutRunner secondRunner(bridge.get());
    SingleInstance second(socket);
    // Created before the second start, so a change that arrives while start is still handing over
    // is counted too.
    QSignalSpy outcomes(&firstRunner, &ShortcutRunner::latestOutcomeChanged);
    EXPECT_EQ(CallbackDelivery::start(
                  second, {QStringLiteral("pavorin://run-error?name=Backup&errorMessage=Disk%20full")}, secondRunner),
              SingleInstance::Role::Forwarded);
    // The forwarding process must not read the URL itself, or one callback would be reported
    // twice.
    EXPECT_FALSE(secondRunner.latestOutcome());
    ASSERT_TRUE(outcomes.wait(3000));
    EXPECT_EQ(firstRunner.latestOutcome()->shortcutName, QStringLiteral("Backup"));
    EXPECT_EQ(firstRunner.latestOutcome()->error, std::optional<QString>(QStringLiteral("Disk full")));
}

// A long callback URL is read alike whether it started the program or reached it from a later
// start, through the real channel between the two.
struct LongURLCase {
    const char* label;
    qsizetype length;
    bool read;
};

void PrintTo(const LongURLCase& c, std::ostream* os)
{
    *os << c.label;
}

class LongCallbackURL : public ::testing::TestWithParam<LongURLCase> {
protected:
    // pavorin://run-success?name=Long&result=aaa… of exactly the case's length.
    static QString url(qsizetype length)
    {
        QString text = QStringLiteral("pavorin://run-success?name=Long&result=");
        // The prefix has 39 characters, so the 60 KiB case (61440) gets 61401 letters. A length
        // below 39 cannot be built and would fail the size check in the test.
        return text + QString(length - text.size(), QLatin1Char('a'));
    }
};

TEST_P(LongCallbackURL, IsReadAlikeAtTheFirstStartAndFromALaterOne)
{
    const QString sent = url(GetParam().length);
    ASSERT_EQ(sent.size(), GetParam().length);
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("pavorin.socket"));
    auto bridge = std::make_unique<ShortcutsEventsBridge>(std::make_shared<FakeShortcutsHost>());

    ShortcutRunner atFirstStart(bridge.get());
    {
        // Has its own socket and scope, so it cannot take the primary role from the pair started
        // below.
        SingleInstance alone(dir.filePath(QStringLiteral("alone.socket")));
        ASSERT_EQ(CallbackDelivery::start(alone, {sent}, atFirstStart), SingleInstance::Role::Primary);
        QCoreApplication::processEvents();
    }

    ShortcutRunner running(bridge.get());
    SingleInstance first(socket);
    ASSERT_EQ(CallbackDelivery::start(first, {}, running), SingleInstance::Role::Primary);
    // Waits for the activation rather than for an outcome, since the overlong URL arrives too but
    // changes no outcome.
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    ShortcutRunner later(bridge.get());
    SingleInstance second(socket);
    EXPECT_EQ(CallbackDelivery::start(second, {sent}, later), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(activated.wait(3000));

    for (const ShortcutRunner* runner : {&atFirstStart, &running}) {
        if (!GetParam().read) {
            EXPECT_FALSE(runner->latestOutcome());
            continue;
        }
        ASSERT_TRUE(runner->latestOutcome());
        EXPECT_EQ(runner->latestOutcome()->shortcutName, QStringLiteral("Long"));
        // Only the beginning is compared, because parsing cuts long texts to
        // CallbackURL::maximumTextLength.
        EXPECT_TRUE(runner->latestOutcome()->output.value_or(QString()).startsWith(QStringLiteral("aaaa")));
    }
}

// The last two cases sit on either side of the limit: exactly maximumURLLength is read, one
// character more is ignored on both routes.
INSTANTIATE_TEST_SUITE_P(Cases, LongCallbackURL,
                         ::testing::Values(LongURLCase{"sixtyKiB", 60 * 1024, true},
                                           LongURLCase{"longestRead", CallbackURL::maximumURLLength, true},
                                           LongURLCase{"longerThanRead", CallbackURL::maximumURLLength + 1, false}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
