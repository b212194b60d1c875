// The user defaults keep their values in memory and write their file off the calling thread.

#include "platform/DefaultsFileWriter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct DefaultsFile {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Preferences.ini")); }
    // What a fresh reader of the file finds.
    QVariant stored(const QString& key) const { return QSettings(path(), QSettings::IniFormat).value(key); }
};
} // namespace

TEST(UserDefaults, ValuesReachTheFileAndTheNextInstance)
{
    DefaultsFile file;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    {
        UserDefaults defaults(file.path());
        defaults.registerDefaults({{"sortKey", "name"}});
        defaults.setValue("flag", true);
        defaults.setValue("count", 42);
        defaults.setValue("when", when);
        defaults.setValue("gone", "soon");
        defaults.remove("gone");
        EXPECT_EQ(defaults.value("count").toInt(), 42);
        EXPECT_EQ(defaults.value("sortKey").toString(), "name");
        EXPECT_FALSE(defaults.contains("sortKey"));
        defaults.sync();
        EXPECT_EQ(file.stored("count").toInt(), 42);
        EXPECT_FALSE(file.stored("gone").isValid());
    }
    UserDefaults next(file.path());
    EXPECT_TRUE(next.boolValue("flag"));
    EXPECT_EQ(next.value("count").toInt(), 42);
    EXPECT_EQ(next.value("when").toDateTime(), when);
    EXPECT_FALSE(next.contains("gone"));
}

TEST(UserDefaults, AnotherInstanceOfTheFileReadsWhatTheFirstJustSet)
{
    DefaultsFile file;
    UserDefaults first(file.path());
    for (int i = 0; i <= 200; ++i)
        first.setValue("step", i);
    // No sync and no event loop: the second instance still reads the latest value.
    UserDefaults second(file.path());
    EXPECT_EQ(second.value("step").toInt(), 200);
}

TEST(UserDefaults, TheFileIsWrittenOffTheCallingThread)
{
    DefaultsFile file;
    UserDefaults defaults(file.path());
    std::mutex mutex;
    QList<QThread*> writers;
    defaults.writer().setWriteObserver([&] {
        std::lock_guard lock(mutex);
        writers.append(QThread::currentThread());
    });
    defaults.setValue("lastSync", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    defaults.sync();
    std::lock_guard lock(mutex);
    ASSERT_FALSE(writers.isEmpty());
    for (QThread* thread : writers)
        EXPECT_NE(thread, QThread::currentThread());
    EXPECT_EQ(file.stored("lastSync").toDateTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

namespace {
std::mutex g_loggedMutex;
QStringList g_logged;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(g_loggedMutex);
    g_logged.append(message);
}
} // namespace

TEST(UserDefaults, AFileThatCannotBeWrittenLogsNothing)
{
    QTemporaryDir dir;
    // A regular file where the folder should be: the preferences file can never be written.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        std::lock_guard lock(g_loggedMutex);
        g_logged.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    {
        UserDefaults defaults(blocker + QStringLiteral("/Preferences.ini"));
        defaults.setValue("count", 1);
        defaults.sync();
        EXPECT_EQ(defaults.value("count").toInt(), 1);
    }
    qInstallMessageHandler(previous);
    std::lock_guard lock(g_loggedMutex);
    EXPECT_TRUE(g_logged.isEmpty()) << g_logged.join(QLatin1Char('\n')).toStdString();
}

// A named pipe where the file should be: a read would wait for a writer that never comes. The
// defaults start empty instead, and the next write puts a regular file in its place.
TEST(UserDefaults, APipeInPlaceOfTheFileIsNotReadAndTheNextWriteReplacesIt)
{
    DefaultsFile file;
    ASSERT_EQ(::mkfifo(QFile::encodeName(file.path()).constData(), 0600), 0);
    // Should the pipe be opened for reading, this lets the reader go after a while (an end of
    // file), so the test fails instead of hanging.
    std::atomic<bool> made = false;
    std::atomic<bool> released = false;
    std::thread rescue([&] {
        for (int waited = 0; waited < 100 && !made; ++waited)
            QThread::msleep(50);
        if (made)
            return;
        released = true;
        const int end = ::open(QFile::encodeName(file.path()).constData(), O_WRONLY | O_NONBLOCK);
        if (end >= 0)
            ::close(end);
    });
    {
        UserDefaults defaults(file.path());
        made = true;
        rescue.join();
        EXPECT_FALSE(released) << "the pipe was opened for reading";
        EXPECT_FALSE(defaults.contains("sortKey"));
        defaults.setValue("sortKey", "name");
        defaults.sync();
    }
    EXPECT_TRUE(QFileInfo(file.path()).isFile());
    EXPECT_EQ(file.stored("sortKey").toString(), "name");
}

// A lock of the file that is never let go (here: held by this process, which is alive): a
// write gives up after a while, the value stays in memory, and the write after the lock is let
// go writes it.
TEST(UserDefaults, AWriteGivesUpOnALockThatIsNeverLetGoAndTheValueStays)
{
    DefaultsFile file;
    auto held = std::make_unique<QLockFile>(file.path() + ".lock");
    held->setStaleLockTime(0);
    ASSERT_TRUE(held->tryLock(0));
    UserDefaults defaults(file.path());
    defaults.setValue("viewMode", "list");
    auto synced = std::async(std::launch::async, [&] { defaults.sync(); });
    const bool ended = synced.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    held.reset(); // lets a writer that waits for ever go
    synced.wait();
    EXPECT_TRUE(ended) << "the write waited for the lock";
    EXPECT_TRUE(defaults.writer().lastWriteFailed() || !ended);
    EXPECT_EQ(defaults.value("viewMode").toString(), "list");

    defaults.setValue("sortKey", "name");
    defaults.sync();
    EXPECT_FALSE(defaults.writer().lastWriteFailed());
    EXPECT_EQ(file.stored("viewMode").toString(), "list");
    EXPECT_EQ(file.stored("sortKey").toString(), "name");
}
