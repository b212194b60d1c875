#include "app/PavorinApp.h"
#include "model/Persistence.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Answers the dialog once it is up, and records what it said on standard error.
void answerTheDialog()
{
    QTimer::singleShot(50, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            fprintf(stderr, "dialog: %s\n", qPrintable(box->text()));
            box->accept();
        }
    });
}
} // namespace

TEST(FatalStoreError, ShowsTheMessageThenExitsWithFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    // A folder where the store file should be makes the store impossible to open.
    QDir(dir.path()).mkpath(QStringLiteral("Pavorin.store"));
    EXPECT_EXIT(
        {
            answerTheDialog();
            Persistence::setFatalHandler(PavorinApp::stopOnStoreError);
            Persistence::makeContainer(dir.path());
        },
        ::testing::ExitedWithCode(1), "dialog: Could not open the Pavorin store: ");
}

namespace {
constexpr const char* heldStoreVariable = "PAVORIN_TEST_HELD_STORE";

// Run by the test below as a process of its own: a second Pavorin opening a library in use.
TEST(FatalStoreErrorChild, DISABLED_OpensALibraryInUse)
{
    const QString folder = qEnvironmentVariable(heldStoreVariable);
    ASSERT_FALSE(folder.isEmpty());
    answerTheDialog();
    Persistence::setFatalHandler(PavorinApp::stopOnStoreError);
    Persistence::makeContainer(folder);
    ADD_FAILURE() << "the second process opened the store";
}
} // namespace

// One writer of a library: a second process says so and ends, and the store's files are as the
// first left them.
TEST(FatalStoreError, ASecondProcessOnALibraryInUseSaysSoAndEndsWithoutWriting)
{
    QTemporaryDir dir;
    std::unique_ptr<ObjectContainer> first = Persistence::makeContainer(dir.path());
    ASSERT_TRUE(first);
    const auto contents = [&] {
        QStringList all;
        for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            QFile file(info.filePath());
            all << info.fileName() + QLatin1Char(' ')
                       + QString::fromLatin1(file.open(QIODevice::ReadOnly) ? file.readAll().toHex().left(64) : QByteArray("unreadable"))
                       + QString::number(info.size());
        }
        return all;
    };
    const QStringList before = contents();

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(heldStoreVariable), dir.path());
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=FatalStoreErrorChild.DISABLED_OpensALibraryInUse")});
    ASSERT_TRUE(second.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(second.readAll());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("dialog: Pavorin is already open with this library.\n"))) << output.toStdString();
    EXPECT_EQ(contents(), before);
}
