// A full disk: a save that fails is shown once in the window, in the alert a failed sync uses;
// its changes stay pending and are written by the next chance (a later edit's save, a retry a
// little later); quitting while they are still unsaved asks first.

#include "AppFixture.h"

#include "app/LibraryWindow.h"
#include "app/UnsavedChanges.h"
#include "model/ShortcutItem.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QString diskFull = QStringLiteral("database or disk is full");

class UnsavedChangesTest : public AppFixture {
protected:
    // The alert boxes the window shows now, by their text.
    static QStringList shownAlerts(const LibraryWindow* window)
    {
        QStringList texts;
        for (const QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible())
                texts << box->windowTitle() + QStringLiteral(": ") + box->text();
        return texts;
    }

    // Answers the question asked at quit with the button of that text, once it is up, and
    // remembers what it asked.
    void answerQuitQuestion(const QString& button)
    {
        QTimer::singleShot(50, [this, button] {
            QMessageBox* question = nullptr;
            for (QWidget* widget : QApplication::allWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()
                    && box->text() == QStringLiteral("Pavorin could not save your latest changes."))
                    question = box;
            if (!question) {
                answerQuitQuestion(button); // not up yet
                return;
            }
            asked << question->text() + QLatin1Char('|') + question->informativeText();
            for (QAbstractButton* b : question->buttons())
                if (b->text() == button)
                    b->click();
        });
    }

    QStringList asked;
};

TEST_F(UnsavedChangesTest, AFailedSaveIsShownOnceAndItsChangesAreWrittenAtTheNextChance)
{
    LibraryWindow* window = app->newWindow();
    ShortcutItem* item = addItem(QStringLiteral("Water"));
    ASSERT_TRUE(store.context().trySave());
    QSignalSpy errors(&services, &LibraryServices::lastErrorChanged);

    // Two edits whose saves fail, as on a full disk.
    store.context().failNextSaves(2, diskFull);
    item->setIsFavorite(true);
    EXPECT_FALSE(store.context().trySave());
    item->setNotes(QStringLiteral("drink"));
    EXPECT_FALSE(store.context().trySave());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownAlerts(window).isEmpty(); }, 3000));
    EXPECT_EQ(shownAlerts(window), QStringList{QStringLiteral("Sync Failed: ") + UnsavedChanges::failureMessage(diskFull)});
    EXPECT_EQ(errors.count(), 1) << "shown once";
    EXPECT_TRUE(store.context().hasChanges());
    EXPECT_TRUE(app->unsavedChanges().retryScheduled());

    // The retry writes both edits, with nothing more from the user.
    app->unsavedChanges().setFirstRetryForTesting(std::chrono::milliseconds(20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.context().hasChanges(); }, 20000));
    EXPECT_FALSE(app->unsavedChanges().retryScheduled());
    EXPECT_EQ(errors.count(), 1);
    ObjectContext& next = store.reopen();
    ASSERT_EQ(next.fetch<ShortcutItem>().size(), 1);
    EXPECT_TRUE(next.fetch<ShortcutItem>().first()->isFavorite());
    EXPECT_EQ(next.fetch<ShortcutItem>().first()->notes(), QStringLiteral("drink"));
}

TEST_F(UnsavedChangesTest, AFailureAfterAGoodSaveIsShownAgain)
{
    ShortcutItem* item = addItem(QStringLiteral("Water"));
    QSignalSpy errors(&services, &LibraryServices::lastErrorChanged);
    for (int round = 0; round < 2; ++round) {
        store.context().failNextSaves(1, diskFull);
        item->setRunCount(round + 1);
        EXPECT_FALSE(store.context().trySave());
        ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 2 * round + 1; }, 3000));
        services.setLastError(std::nullopt); // the user pressed OK
        EXPECT_TRUE(store.context().trySave()) << "the next edit's save writes it";
    }
    EXPECT_EQ(errors.count(), 4);
}

// Quit (the last window closes) while the disk is still full: the user is asked; Cancel keeps
// the window, Try Again saves once the disk has room, Quit Anyway closes with the changes lost.
TEST_F(UnsavedChangesTest, QuittingWithUnsavedChangesAsksFirst)
{
    LibraryWindow* window = app->newWindow();
    QPointer<LibraryWindow> guarded(window);
    ShortcutItem* item = addItem(QStringLiteral("Water"));
    store.context().failNextSaves(100, diskFull);
    item->setIsFavorite(true);
    EXPECT_FALSE(store.context().trySave());

    answerQuitQuestion(QStringLiteral("Cancel"));
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), QStringLiteral("Pavorin could not save your latest changes.|") + diskFull
                                 + QStringLiteral("\n\nIf you quit now, they are lost."));

    answerQuitQuestion(QStringLiteral("Quit Anyway"));
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(store.context().hasChanges());
}

TEST_F(UnsavedChangesTest, TryAgainAtQuitSavesOnceTheDiskHasRoom)
{
    LibraryWindow* window = app->newWindow();
    ShortcutItem* item = addItem(QStringLiteral("Water"));
    store.context().failNextSaves(2, diskFull); // the edit's save and the quit's first attempt
    item->setIsFavorite(true);
    EXPECT_FALSE(store.context().trySave());

    answerQuitQuestion(QStringLiteral("Try Again"));
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_TRUE(store.reopen().fetch<ShortcutItem>().first()->isFavorite());
}

// Nothing unsaved: the last window closes without a question.
TEST_F(UnsavedChangesTest, QuittingWithEverythingSavedAsksNothing)
{
    LibraryWindow* window = app->newWindow();
    addItem(QStringLiteral("Water"));
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(store.context().hasChanges()) << "the quit's last save wrote the new item";
}

} // namespace
