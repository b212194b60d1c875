// The built program itself, from launch to quit, on a private data folder and a copy of the
// sample library: it opens its store, syncs, is asked to end as a logout asks it (SIGTERM), and
// ends with status 0 and, in the sanitizer build, without a sanitizer's report.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>

namespace {

bool copyFolder(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// The shortcuts in the store, read beside the running program; -1 while there is no store yet.
int storedShortcuts(const QString& storePath)
{
    if (!QFile::exists(storePath))
        return -1;
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ShortcutItem", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

TEST(ProgramRun, LaunchesSyncsAndQuitsWithStatusZeroAndNoReport)
{
    QTemporaryDir data;
    QTemporaryDir shortcuts;
    ASSERT_TRUE(copyFolder(QStringLiteral(PAVORIN_SOURCE_DIR "/resources/sample-shortcuts"), shortcuts.path()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PAVORIN_DATA_DIR"), data.path());
    environment.insert(QStringLiteral("PAVORIN_SHORTCUTS_DIR"), shortcuts.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PAVORIN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30000));

    // The sample holds twelve shortcuts; the launch's sync brings them all into the store.
    const QString store = QDir(data.path()).filePath(QStringLiteral("Pavorin.store"));
    const bool synced = QTest::qWaitFor([&] { return storedShortcuts(store) == 12 || program.state() == QProcess::NotRunning; }, 120000);
    EXPECT_TRUE(synced && program.state() == QProcess::Running) << program.readAll().toStdString();
    EXPECT_EQ(storedShortcuts(store), 12);

    ::kill(pid_t(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(60000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(program.readAll());
    ASSERT_TRUE(ended) << "the program did not end when asked";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QRegularExpression(QStringLiteral("Sanitizer|runtime error")))) << output.toStdString();
}

} // namespace
