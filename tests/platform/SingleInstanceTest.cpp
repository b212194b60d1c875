/*
 * Exercises the hand-over from a later start to a running instance through a local socket: the
 * first start on a path becomes Primary, and a later one sends its messages there and reports
 * Forwarded. Both sides usually live in the test's own thread, so the first instance reads only
 * when the test runs the event loop, and signal spies must exist before that. Some tests act as a
 * raw peer and write frames by hand, a four-byte big-endian length followed by that many bytes.
 * Others cover the choice of the socket path, recovery after failures and a real second process.
 */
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

#include <QDir>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>

namespace {

// A temporary directory per test gives each its own socket path, so tests cannot reach each
// other's instances.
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
    // One URL holds percent escapes and the other a raw non-ASCII letter. Both must arrive exactly
    // as sent, with nothing decoded on the way.
    QStringList urls{QStringLiteral("pavorin://run-success?name=Morning%20Report&result=Done"),
                     QStringLiteral("pavorin://run-error?name=B\u00E4ckup")};
    EXPECT_EQ(second.start(urls), SingleInstance::Role::Forwarded);
    EXPECT_FALSE(second.isListening());

    // The activation comes after the messages of the same start, so once it has been seen both
    // messages must already be counted. There is one activation per start, not one per message.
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
    // With nothing to deliver, the later start is still forwarded and still brings the running
    // instance forward.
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
    // The first message is one byte over the limit, followed by "kept" and more extras than fit.
    // The oversized one does not use up a place: "kept" is delivered first, and the extras fill
    // the remaining maximumMessages - 1 places.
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
    // Announces a frame of almost 4 GiB but sends only 64 bytes. The server has to cut the peer
    // off on the strength of the length, since waiting for the rest would never end.
    qToBigEndian<quint32>(0xFFFFFFF0u, header);
    rogue.write(header, 4);
    rogue.write(QByteArray(64, 'x'));
    rogue.waitForBytesWritten(1000);
    QSignalSpy gone(&rogue, &QLocalSocket::disconnected);
    EXPECT_TRUE(gone.wait(3000));
    EXPECT_EQ(messages.count(), 0);
    // A connection that was cut off must not count as a start, so it activates nothing either.
    EXPECT_EQ(activations.count(), 0);

    // The server still serves the next start.
    SingleInstance second(socketPath());
    EXPECT_EQ(second.start({QStringLiteral("after")}), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(activations.wait(3000));
    ASSERT_EQ(messages.count(), 1);
}

// One connection that sends far more frames than any start may publishes no more than a start
// could, is cut off, and the next start is still served; so is a peer that connects again and
// again, each connection within the same bound.
TEST_F(SingleInstanceTest, AConnectionDeliversAtMostAStartsWorthOfMessages)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    QByteArray frames;
    // 34000 frames of 4 + 32 bytes make 1,224,000 bytes for a single connection. Each frame is
    // valid by itself; only their number is excessive.
    for (int i = 0; i < 34000; ++i) {
        char header[4];
        qToBigEndian<quint32>(32, header);
        frames.append(header, 4).append(QByteArray(32, 'u'));
    }
    constexpr int reconnects = 20;
    for (int round = 0; round < reconnects; ++round) {
        QLocalSocket flood;
        flood.connectToServer(socketPath());
        ASSERT_TRUE(flood.waitForConnected(1000));
        flood.write(frames);
        QSignalSpy gone(&flood, &QLocalSocket::disconnected);
        // The peer and the server share this thread. When nothing can be written for 50 ms, the
        // event loop gets a turn so that the server can read, or close the connection, which also
        // ends the loop.
        while (flood.state() == QLocalSocket::ConnectedState && flood.bytesToWrite() > 0)
            if (!flood.waitForBytesWritten(50))
                QCoreApplication::processEvents();
        EXPECT_TRUE(flood.state() != QLocalSocket::ConnectedState || gone.wait(3000)) << "the flood was not cut off";
        QCoreApplication::processEvents();
        // The spy counts over all rounds, so the bound grows by one start's worth with each
        // connection.
        EXPECT_LE(messages.count(), (round + 1) * SingleInstance::maximumMessages);
    }
    // Shows that messages were delivered at all; a server that dropped everything would satisfy
    // the upper bound too.
    EXPECT_GE(messages.count(), SingleInstance::maximumMessages);

    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    SingleInstance next(socketPath());
    EXPECT_EQ(next.start({QStringLiteral("after")}), SingleInstance::Role::Forwarded);
    // Polls for the last message because the spy already holds those of the flood, so its count
    // alone says nothing about the new start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages.last().at(0).toString() == QStringLiteral("after"); }, 5000));
}

TEST_F(SingleInstanceTest, InvalidUtf8IsDropped)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    QLocalSocket raw;
    raw.connectToServer(socketPath());
    ASSERT_TRUE(raw.waitForConnected(1000));
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. The second frame follows
    // on the same connection, so the bad text may cost only its own message and not the
    // connection.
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
        // An ordinary file, not even a socket, lies at the path. The start must replace it and
        // still become the primary instance.
        QFile stale(socketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    {
        SingleInstance first(socketPath());
        EXPECT_EQ(first.start(), SingleInstance::Role::Primary);
    }
    // The instance went out of scope with the block above and took its socket file with it, so the
    // next start finds a free path.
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
    // Each message is exactly at the limit and their number is too, so none is dropped beforehand
    // and the full amount has to go through the socket.
    const QStringList longURLs(SingleInstance::maximumMessages, QString(SingleInstance::maximumMessageBytes, QLatin1Char('a')));

    SingleInstance busy(socketPath());
    // Failing is a result of its own, distinct from becoming Primary: a second primary would work
    // on the same library beside the one that is merely busy.
    EXPECT_EQ(busy.start(longURLs), SingleInstance::Role::HandOverFailed);
    EXPECT_FALSE(busy.isListening());
    EXPECT_TRUE(first.isListening());

    SingleInstance next(socketPath());
    EXPECT_EQ(next.start({QStringLiteral("after")}), SingleInstance::Role::Forwarded);
    // The test for emptiness comes first because last() must not be called on an empty spy. Only
    // the last message is compared, whatever arrived of the long ones.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty() && messages.last().at(0).toString() == QStringLiteral("after"); }, 5000));
}

// A socket that an instance which ended left behind refuses connections: the next start takes it.
TEST_F(SingleInstanceTest, ASocketNobodyListensOnIsTakenOver)
{
    const QByteArray path = QFile::encodeName(socketPath());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    // Zeroed first, so the path copied in below is followed by a terminating null. The copy has no
    // length check and relies on the temporary path being short enough for sun_path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Binding creates the file, but listen is never called, so a connection to it is refused.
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
    // Neither the group nor others may read or write the socket, since connecting to it is enough
    // to send messages.
    QFile::Permissions perms = QFile::permissions(socketPath());
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

// Restores an environment variable when it goes.
class SavedVariable {
public:
    // Only remembers the value; the tests change the variable themselves. The flag keeps an unset
    // variable apart from an empty one.
    explicit SavedVariable(const char* name) : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~SavedVariable() { if (m_set) qputenv(m_name, m_value); else qunsetenv(m_name); }
private:
    const char* m_name;
    bool m_set;
    QByteArray m_value;
};

// The socket is found from the data folder alone: a start from a terminal, `su` or ssh, whose
// runtime or temporary folder differs or is unset, finds the instance that runs on the library.
TEST(SingleInstanceName, TheSocketIsFoundFromTheDataFolderWhateverTheEnvironment)
{
    SavedVariable data("PAVORIN_DATA_DIR"), runtime("XDG_RUNTIME_DIR"), temporary("TMPDIR");
    QTemporaryDir one, two, privateRuntime;
    // Owner-only access is what a real runtime folder has, so the folder offered here is one that
    // a program could well accept.
    QFile::setPermissions(privateRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PAVORIN_DATA_DIR", one.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", privateRuntime.path().toUtf8());
    const QString inSession = SingleInstance::defaultSocketName();
    qunsetenv("XDG_RUNTIME_DIR");
    // The second lookup has no runtime folder and a different temporary one, while the data folder
    // is unchanged. The two names must still be equal.
    qputenv("TMPDIR", two.path().toUtf8());
    const QString elsewhere = SingleInstance::defaultSocketName();
    EXPECT_EQ(inSession, elsewhere);
    // The socket lies directly in the data folder.
    EXPECT_EQ(QFileInfo(inSession).absolutePath(), QFileInfo(one.path()).absoluteFilePath()) << inSession.toStdString();

    qputenv("PAVORIN_DATA_DIR", two.path().toUtf8());
    EXPECT_NE(SingleInstance::defaultSocketName(), inSession) << "another library is another instance";
}

// A data folder whose path is too long for a socket address: the socket gets a short name made
// from it, in a folder only this user may enter, and still serves a second start.
TEST(SingleInstanceName, ADataFolderTooLongForASocketAddressGetsAShortName)
{
    SavedVariable data("PAVORIN_DATA_DIR");
    QTemporaryDir base;
    // Two components of 60 characters and a slash make 121 on top of the temporary path, more than
    // the 108 bytes that Linux has for a socket address.
    const QString deep = base.filePath(QString(60, QLatin1Char('d')) + QLatin1Char('/') + QString(60, QLatin1Char('e')));
    ASSERT_TRUE(QDir().mkpath(deep));
    qputenv("PAVORIN_DATA_DIR", deep.toUtf8());
    const QString name = SingleInstance::defaultSocketName();
    // The short name must come out the same at each call, or a second start would look for the
    // first in the wrong place.
    EXPECT_EQ(SingleInstance::defaultSocketName(), name);
    // Strictly less leaves room for the terminating null.
    EXPECT_LT(QFile::encodeName(name).size(), qsizetype(sizeof(sockaddr_un::sun_path))) << name.toStdString();
    struct stat folder {};
    // lstat does not follow links, so a symbolic link in place of the folder fails the directory
    // check below.
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(name).absolutePath()).constData(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, getuid());
    EXPECT_EQ(folder.st_mode & 077, 0u);

    SingleInstance first(name);
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    SingleInstance second(name);
    EXPECT_EQ(second.start(), SingleInstance::Role::Forwarded);
}

// A peer that takes every descriptor makes the server's accept fail, and the server closes
// itself; the instance listens again once descriptors are free, and serves the next start.
TEST_F(SingleInstanceTest, AServerThatCouldNotAcceptListensAgain)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    // Connects before the descriptors run out. The connection then waits unaccepted, because the
    // server's side needs the event loop, which has not run yet.
    QLocalSocket client;
    client.connectToServer(socketPath());
    ASSERT_TRUE(client.waitForConnected(1000));

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    // Lowers only the soft limit, to at most 4096, so the loop that uses up the descriptors stays
    // short and the limit can be raised again afterwards.
    few.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    // The event loop runs here for the first time since the client connected, and accepting needs
    // a descriptor that is no longer to be had.
    const bool closed = QTest::qWaitFor([&] { return !first.isListening(); }, 3000);
    // The descriptors and the limit are given back before the result is asserted, so a failure
    // here does not starve the tests that follow.
    for (int fd : taken)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(closed) << "the accept did not fail";

    // Listening resumes from the event loop, so the test has to keep it running while it waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isListening(); }, 10000));
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    SingleInstance second(socketPath());
    EXPECT_EQ(second.start(), SingleInstance::Role::Forwarded);
    EXPECT_TRUE(activations.wait(3000));
}

} // namespace

namespace {

// The second start as its own process: this test program run again with only this (otherwise
// disabled) test selected, told where to forward by the environment.
const char* const childSocketVariable = "PAVORIN_TEST_SINGLE_INSTANCE_SOCKET";

// The DISABLED_ prefix keeps this out of normal runs. Without the environment variable it fails at
// once, since it would have no socket to forward to.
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
    // Runs this same executable with a filter that selects the one child test, so no helper
    // program has to be built.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SingleInstanceChild.DISABLED_ForwardsItsArguments")});
    ASSERT_TRUE(child.waitForStarted(5000));
    // Waiting on the spy runs the event loop, which the first instance needs to accept and read
    // the child's connection. A blocking wait for the child's end would leave it unserved.
    ASSERT_TRUE(messages.wait(10000));
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("pavorin://run-success?name=From%20Another%20Process"));
    // The child finishes on its own once it has handed the URL over.
    QSignalSpy finished(&child, &QProcess::finished);
    // The state is checked first because the child may have ended before the spy was created, in
    // which case the signal would not come again.
    ASSERT_TRUE(child.state() == QProcess::NotRunning || finished.wait(10000));
    // The child's exit code is 0 only if its own expectations held, including the Forwarded role.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

} // namespace
