#include "app/PavorinApp.h"
#include "model/Persistence.h"

#include <QApplication>
#include <QDir>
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
