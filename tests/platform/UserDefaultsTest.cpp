// The user defaults keep their values in memory and write their file off the calling thread.

#include "platform/DefaultsFileWriter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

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
