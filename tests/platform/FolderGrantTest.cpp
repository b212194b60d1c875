/*
 * Drives the real folder dialog and checks the bookmarks made from folder paths. chooseFolder
 * blocks in the dialog's modal loop, so each dialog test first registers an action with a polling
 * timer, and only then makes the call. The action inspects or fills in the dialog and must close
 * it, or the call would not return.
 */
#include "platform/FolderGrant.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Acts on the folder dialog once it is shown, from inside its modal loop.
void whenDialogShows(const std::function<void(QFileDialog*)>& act)
{
    auto* poll = new QTimer(qApp);
    // The connection holds its own copy of act, as the timer fires after this function has
    // returned.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so it cannot fire again for the same dialog; deleteLater is
            // used because this code runs inside the timer's own signal.
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start(10);
}

FolderGrant::Request request(const QString& start)
{
    return {start, "Select the folder for this test.", "Grant Access"};
}

TEST(DialogFolderGrant, OffersFoldersOnlyWithTheMessageAndPrompt)
{
    QTemporaryDir temp;
    bool inspected = false;
    whenDialogShows([&](QFileDialog* dialog) {
        inspected = true;
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Grant Access");
        // Canonical paths on both sides, since the temporary folder may be reached through a link.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(temp.path()).canonicalPath());
        bool messageShown = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            messageShown |= label->text() == "Select the folder for this test.";
        EXPECT_TRUE(messageShown);
        dialog->reject();
    });
    DialogFolderGrant grant;
    EXPECT_FALSE(grant.chooseFolder(request(temp.path())));
    // Without this the test could pass even if the expectations in the lambda had never run.
    EXPECT_TRUE(inspected);
}

TEST(DialogFolderGrant, GivesTheChosenFolder)
{
    QTemporaryDir temp;
    QDir(temp.path()).mkdir("Shortcuts");
    whenDialogShows([&](QFileDialog* dialog) {
        // Typed as a user would: selecting in the list depends on when the dialog's file system
        // model has loaded the folder, which varies with what an earlier dialog left cached.
        auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!nameField) {
            // ADD_FAILURE does not leave the function, so the dialog is rejected here to let
            // chooseFolder return.
            ADD_FAILURE() << "the dialog has no file name field";
            dialog->reject();
            return;
        }
        nameField->setText("Shortcuts");
        // accept is protected in QFileDialog but is a slot, so it can be invoked by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    DialogFolderGrant grant;
    const auto chosen = grant.chooseFolder(request(temp.path()));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QDir(*chosen).canonicalPath(), QDir(temp.path() + "/Shortcuts").canonicalPath());
}

TEST(FolderGrantBookmark, OnlyAbsoluteReadableFoldersMakeUsableGrants)
{
    QTemporaryDir temp;
    EXPECT_TRUE(FolderGrant::makeBookmark("relative/path").isEmpty());
    EXPECT_TRUE(FolderGrant::makeBookmark("").isEmpty());
    const QByteArray bookmark = FolderGrant::makeBookmark(temp.path() + "/./");
    // The trailing "/./" is gone: the resolved path is the cleaned one.
    EXPECT_EQ(FolderGrant::resolveBookmark(bookmark), QDir::cleanPath(temp.path()));
    // An absolute path to a folder that does not exist gives no usable grant, whichever of the two
    // steps turns it down.
    EXPECT_FALSE(FolderGrant::resolveBookmark(FolderGrant::makeBookmark(temp.path() + "/gone")));
}

} // namespace
