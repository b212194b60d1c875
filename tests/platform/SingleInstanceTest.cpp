#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

#include <unistd.h>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString socketPath() const { return dir.filePath(QStringLiteral("instance.socket")); }
};

TEST_F(SingleInstanceTest, SecondStartHandsItsUrlsToTheFirst)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    EXPECT_TRUE(first.isListening());
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance second(socketPath());
    QStringList urls{QStringLiteral("pavorin://run-success?name=Morning%20Report&result=Done"),
                     QStringLiteral("pavorin://run-error?name=B\u00E4ckup")};
    EXPECT_EQ(second.start(urls), SingleInstance::Role::Forwarded);
    EXPECT_FALSE(second.isListening());

    ASSERT_TRUE(activations.wait(3000));
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.at(0).at(0).toString(), urls.at(0));
    EXPECT_EQ(messages.at(1).at(0).toString(), urls.at(1));
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(SingleInstanceTest, StartWithoutMessagesOnlyActivates)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    SingleInstance second(socketPath());
    EXPECT_EQ(second.start(), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(activations.wait(3000));
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(SingleInstanceTest, OversizedMessagesAreDroppedAndTheRestArrive)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QStringList sent{QString(SingleInstance::maximumMessageBytes + 1, QLatin1Char('a')), QStringLiteral("kept")};
    for (int i = 0; i < SingleInstance::maximumMessages + 3; ++i)
        sent << QStringLiteral("extra %1").arg(i);
    SingleInstance second(socketPath());
    EXPECT_EQ(second.start(sent), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(activations.wait(3000));
    ASSERT_EQ(messages.count(), SingleInstance::maximumMessages);
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("kept"));
}

TEST_F(SingleInstanceTest, PeerSendingAnOversizedFrameIsCutOff)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    QLocalSocket rogue;
    rogue.connectToServer(socketPath());
    ASSERT_TRUE(rogue.waitForConnected(1000));
    char header[4];
    qToBigEndian<quint32>(0xFFFFFFF0u, header);
    rogue.write(header, 4);
    rogue.write(QByteArray(64, 'x'));
    rogue.waitForBytesWritten(1000);
    QSignalSpy gone(&rogue, &QLocalSocket::disconnected);
    EXPECT_TRUE(gone.wait(3000));
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(activations.count(), 0);

    // The server still serves the next start.
    SingleInstance second(socketPath());
    EXPECT_EQ(second.start({QStringLiteral("after")}), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(activations.wait(3000));
    ASSERT_EQ(messages.count(), 1);
}

TEST_F(SingleInstanceTest, InvalidUtf8IsDropped)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    QLocalSocket raw;
    raw.connectToServer(socketPath());
    ASSERT_TRUE(raw.waitForConnected(1000));
    for (const QByteArray& bytes : {QByteArray("\xC3\x28", 2), QByteArray("ok")}) {
        char header[4];
        qToBigEndian<quint32>(quint32(bytes.size()), header);
        raw.write(header, 4);
        raw.write(bytes);
    }
    raw.waitForBytesWritten(1000);
    ASSERT_TRUE(messages.wait(3000));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("ok"));
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplacedAndRemovedOnExit)
{
    {
        QFile stale(socketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    {
        SingleInstance first(socketPath());
        EXPECT_EQ(first.start(), SingleInstance::Role::Primary);
    }
    EXPECT_FALSE(QFile::exists(socketPath()));
    SingleInstance again(socketPath());
    EXPECT_EQ(again.start(), SingleInstance::Role::Primary);
}

// The running instance is busy (here: this thread, which reads nothing while the later start
// writes), so long URLs do not fit through before the later start gives up. That start fails;
// it neither takes the socket nor listens beside the running instance, which serves the next one.
TEST_F(SingleInstanceTest, AHandOverThatTimesOutFailsAndTheRunningInstanceKeepsItsSocket)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    const QStringList longURLs(SingleInstance::maximumMessages, QString(SingleInstance::maximumMessageBytes, QLatin1Char('a')));

    SingleInstance busy(socketPath());
    EXPECT_EQ(busy.start(longURLs), SingleInstance::Role::HandOverFailed);
    EXPECT_FALSE(busy.isListening());
    EXPECT_TRUE(first.isListening());

    SingleInstance next(socketPath());
    EXPECT_EQ(next.start({QStringLiteral("after")}), SingleInstance::Role::Forwarded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty() && messages.last().at(0).toString() == QStringLiteral("after"); }, 5000));
}

// A socket that an instance which ended left behind refuses connections: the next start takes it.
TEST_F(SingleInstanceTest, ASocketNobodyListensOnIsTakenOver)
{
    const QByteArray path = QFile::encodeName(socketPath());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor); // the file stays, with nobody behind it
    ASSERT_TRUE(QFileInfo::exists(socketPath()));

    SingleInstance first(socketPath());
    EXPECT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    SingleInstance second(socketPath());
    EXPECT_EQ(second.start(), SingleInstance::Role::Forwarded);
    EXPECT_TRUE(activations.wait(3000));
}

TEST_F(SingleInstanceTest, SocketIsPrivateToTheUser)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QFile::Permissions perms = QFile::permissions(socketPath());
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST(SingleInstanceName, DefaultNameCarriesTheUserIdAndTheDataFolder)
{
    const QByteArray saved = qgetenv("PAVORIN_DATA_DIR");
    QTemporaryDir one, two;
    qputenv("PAVORIN_DATA_DIR", one.path().toUtf8());
    const QString first = SingleInstance::defaultSocketName();
    const QString again = SingleInstance::defaultSocketName();
    qputenv("PAVORIN_DATA_DIR", two.path().toUtf8());
    const QString second = SingleInstance::defaultSocketName();
    if (saved.isEmpty()) qunsetenv("PAVORIN_DATA_DIR"); else qputenv("PAVORIN_DATA_DIR", saved);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("pavorin-%1-").arg(getuid()))) << first.toStdString();
    EXPECT_EQ(first, again);
    EXPECT_NE(first, second) << "another library is another instance";
}

} // namespace

namespace {

// The second start as its own process: this test program run again with only this (otherwise
// disabled) test selected, told where to forward by the environment.
const char* const childSocketVariable = "PAVORIN_TEST_SINGLE_INSTANCE_SOCKET";

TEST(SingleInstanceChild, DISABLED_ForwardsItsArguments)
{
    const QString socket = qEnvironmentVariable(childSocketVariable);
    ASSERT_FALSE(socket.isEmpty());
    SingleInstance second(socket);
    EXPECT_EQ(second.start({QStringLiteral("pavorin://run-success?name=From%20Another%20Process")}),
              SingleInstance::Role::Forwarded);
}

TEST(SingleInstanceAcrossProcesses, ASecondProcessReachesTheFirst)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("instance.socket"));
    SingleInstance first(socket);
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy messages(&first, &SingleInstance::messageReceived);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childSocketVariable), socket);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SingleInstanceChild.DISABLED_ForwardsItsArguments")});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(messages.wait(10000));
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("pavorin://run-success?name=From%20Another%20Process"));
    // The child finishes on its own once it has handed the URL over.
    QSignalSpy finished(&child, &QProcess::finished);
    ASSERT_TRUE(child.state() == QProcess::NotRunning || finished.wait(10000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

} // namespace
