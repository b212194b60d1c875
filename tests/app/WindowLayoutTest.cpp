// How the library window's columns share its width, checked on the window itself.

#include "app/LibraryWindow.h"
#include "app/Preferences.h"
#include "app/RootView.h"
#include "app/SelectionPane.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutDetailView.h"
#include "model/LibraryFolder.h"

#include "AppFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

class WindowLayoutTest : public AppFixture {
protected:
    // Writes the window to $PAVORIN_SHOT_DIR, for looking at it.
    static void shoot(QWidget* w, const QString& name)
    {
        // With the variable unset or empty nothing is written, so ordinary runs leave no pictures
        // behind.
        const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR");
        if (!dir.isEmpty())
            w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // For labels on a single line: it measures the text unwrapped against the room inside the
    // label's margins.
    static bool drawnWhole(const QLabel* label)
    {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    }
};

TEST_F(WindowLayoutTest, DetailPaneNeverGrowsPastItsColumn)
{
    Preferences::setSyncOnLaunch(*defaults, false);
    navigation->setShowInspector(true);
    // Three nested folders, the outermost with a long name, an ampersand and characters beyond
    // ASCII, make a path far too long for the column. The context takes ownership of each folder
    // and the returned pointer serves as parent of the next.
    auto* top = store.context().insert(std::make_unique<LibraryFolder>(
        QString::fromUtf8("Work & Play \U0001F3AE \u2014 a very long folder name that goes on and on"), nullptr));
    auto* reports = store.context().insert(std::make_unique<LibraryFolder>("Reports", top));
    auto* archive = store.context().insert(std::make_unique<LibraryFolder>("Archive", reports));
    ShortcutItem* item = addItem("Quarterly Numbers");
    item->setFolder(archive);
    // 64 characters without a space, like the folder name below: word wrap alone finds no place to
    // break them, so they would push the column wider if nothing else were done.
    item->setIdentifier("9F3C2B1A77E44C1D9E2B0D7A5C3E1F209F3C2B1A77E44C1D9E2B0D7A5C3E1F20");
    item->setNativeFolderName("AVeryLongShortcutsAppFolderNameWithoutAnySpacesAtAllInIt");
    item->setNotes("Some notes");
    store.context().save();

    LibraryWindow* w = app->newWindow();
    w->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    navigation->setSelectedShortcut(item);
    auto* detail = w->rootView()->inspector()->findChild<ShortcutDetailView*>();
    ASSERT_NE(detail, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(detail->isVisible(), 1000);
    // Being visible does not mean the layout has settled; the positions are measured after this
    // pause.
    QTest::qWait(50);
    shoot(w, "detail-long-folder");

    auto* scroll = detail->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    // Content wider than the viewport would have to be scrolled sideways to be read.
    EXPECT_LE(scroll->widget()->width(), viewport->width());
    int checked = 0;
    for (QWidget* part : scroll->widget()->findChildren<QWidget*>()) {
        // Parts hidden within the pane are passed over, as the layout does not keep their geometry
        // up to date.
        if (!part->isVisibleTo(detail))
            continue;
        // Positions are taken in the viewport's coordinates, whatever the nesting. QRect::right()
        // is left + width - 1, so in a viewport 300 wide the last allowed value is 299.
        const QRect at(part->mapTo(viewport, QPoint()), part->size());
        EXPECT_GE(at.left(), 0) << part->metaObject()->className() << " " << part->objectName().toStdString();
        EXPECT_LE(at.right(), viewport->width() - 1) << part->metaObject()->className();
        ++checked;
        // Wrapped texts fit their width once wrapped: nothing runs past the label's edge.
        if (auto* label = qobject_cast<QLabel*>(part); label && label->wordWrap() && !label->text().isEmpty()) {
            // The height of 100000 sets no practical limit, so only the width makes the text wrap.
            // A result wider than the label means a word that could not be broken; a taller one
            // means lines cut off at the bottom.
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                                                   Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.width(), label->contentsRect().width()) << label->text().toStdString();
            EXPECT_LE(needed.height(), label->contentsRect().height()) << label->text().toStdString();
        }
    }
    // Keeps the loop from passing because it found next to nothing to measure.
    EXPECT_GT(checked, 20);
    // The folder's path is cut in the middle, with the whole path on hover.
    QToolButton* folder = detail->folderButton();
    // U+2026 is the ellipsis. It must be there because the path cannot fit, and the innermost
    // folder must still follow it, since that is where the shortcut lies.
    EXPECT_TRUE(folder->text().contains(QChar(0x2026))) << folder->text().toStdString();
    EXPECT_TRUE(folder->text().endsWith(QStringLiteral("Archive")));
    EXPECT_LE(folder->fontMetrics().horizontalAdvance(folder->text()), folder->width());
    EXPECT_TRUE(folder->toolTip().contains(QStringLiteral("Reports")));
}

TEST_F(WindowLayoutTest, AValueCopiedFromTheDetailsPastesAsItIs)
{
    Preferences::setSyncOnLaunch(*defaults, false);
    navigation->setShowInspector(true);
    ShortcutItem* item = addItem("Quarterly Numbers");
    const QString identifier = QStringLiteral("9F3C2B1A77E44C1D9E2B0D7A5C3E1F209F3C2B1A77E44C1D9E2B0D7A5C3E1F20");
    item->setIdentifier(identifier);
    store.context().save();

    LibraryWindow* w = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    navigation->setSelectedShortcut(item);
    auto* detail = w->rootView()->inspector()->findChild<ShortcutDetailView*>();
    ASSERT_NE(detail, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(detail->isVisible(), 1000);
    // The shown text carries zero-width spaces (U+200B) as break points, so the row is found by
    // comparing without them.
    QLabel* value = nullptr;
    for (const auto& row : detail->detailRows())
        if (QString(row.second->text()).remove(QChar(0x200B)) == identifier)
            value = row.second;
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->text(), identifier); // it carries break points, or there is nothing to test

    // Emptied first, so the identifier can only get there through the key press below.
    QGuiApplication::clipboard()->clear();
    // The length is that of the shown text, break points included; the identifier's own 64 would
    // leave the end unselected.
    value->setSelection(0, int(value->text().size()));
    ASSERT_TRUE(value->hasSelectedText());
    value->setFocus();
    QTest::keyClick(value, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), identifier, 1000);
}

TEST_F(WindowLayoutTest, OpeningTheInspectorGrowsTheWindowWhereTheScreenHasRoom)
{
    Preferences::setSyncOnLaunch(*defaults, false);
    addItem("Log Water");
    store.context().save();
    LibraryWindow* w = app->newWindow();
    w->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto* collection = w->rootView()->findChild<ShortcutCollectionView*>();
    ASSERT_NE(collection, nullptr);
    QTest::qWait(50);
    const int contentBefore = collection->width();
    const int windowBefore = w->width();
    const int frameBefore = w->frameGeometry().width();
    const QRect available = w->screen()->availableGeometry();
    // Decides which expectations apply: on a screen too narrow for the inspector beside the
    // present frame, the window cannot grow enough and the columns have to share what there is.
    const bool room = available.width() - w->frameGeometry().width() >= RootView::inspectorWidth.ideal + 8;

    w->inspectorAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w->rootView()->inspector()->isVisible(), 1000);
    QTest::qWait(100);
    shoot(w, "inspector-opened");
    // The window never grows past its screen.
    EXPECT_LE(w->frameGeometry().width(), std::max(available.width(), frameBefore));
    // With room, the window pays for the inspector and the content column loses nothing; without
    // it, the column may shrink, but not below its minimum.
    if (room) {
        EXPECT_GT(w->width(), windowBefore);
        EXPECT_GE(collection->width(), contentBefore);
        EXPECT_TRUE(drawnWhole(collection->titleLabel())) << collection->titleLabel()->text().toStdString();
        EXPECT_GE(collection->searchField()->width(), collection->searchField()->sizeHint().width());
    } else {
        EXPECT_GE(collection->width(), RootView::contentWidth.minimum);
    }

    // Hiding it gives the width back; the content column keeps its own.
    const int contentOpen = collection->width();
    w->inspectorAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!w->rootView()->inspector()->isVisible(), 1000);
    QTest::qWait(100);
    EXPECT_GE(collection->width(), contentOpen);
    if (room) {
        // Windows that kept the inspector's width after hiding it would fail here.
        EXPECT_LT(w->width(), windowBefore + RootView::inspectorWidth.ideal);
        EXPECT_GE(collection->width(), contentBefore);
    }
}

TEST_F(WindowLayoutTest, TheFrameMakesRoomForTheInspectorWithinTheScreen)
{
    // Only rectangles go in and come out, so these cases do not depend on the screen the tests run
    // on.
    const QRect screen(0, 0, 1600, 1000);
    struct Case {
        const char* label;
        QRect frame;
        int inspector;
        QRect expected;
    };
    // The wanted width is 1078 + 365 = 1443. From x = 10 it ends at 1453 and fits in 1600; from x
    // = 400 it would end at 1843, 243 too far, so the frame moves left to 157. 1400 + 365 = 1765
    // is cut to the screen's 1600, while a frame already 1700 wide is left as it is.
    const Case cases[] = {
        {"roomOnTheRight", QRect(10, 20, 1078, 720), 365, QRect(10, 20, 1443, 720)},
        {"movesLeftToFit", QRect(400, 20, 1078, 720), 365, QRect(157, 20, 1443, 720)},
        {"onlyPartRoom", QRect(0, 0, 1400, 720), 365, QRect(0, 0, 1600, 720)},
        {"noRoom", QRect(0, 0, 1600, 720), 365, QRect(0, 0, 1600, 720)},
        {"widerThanTheScreenStays", QRect(0, 0, 1700, 720), 365, QRect(0, 0, 1700, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RootView::frameForInspector(c.frame, c.inspector, screen), c.expected);
    }
}
