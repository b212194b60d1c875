/*
 * Drives a real library window through mouse clicks and key presses and checks what the shortcut
 * column shows in reply. The fixture stores three shortcuts and two nested folders, opens a
 * window, and picks the sidebar and the column out of its splitter. A change then travels from a
 * sidebar click, a preference or a store record to the column's model, title, count and scroll
 * bar. Some of these arrive only after the event loop has turned, so the tests poll with a timeout
 * instead of comparing at once.
 */
#include "app/LibraryCommands.h"
#include "app/LibraryWindow.h"
#include "app/Preferences.h"
#include "app/RootView.h"
#include "app/WindowPlacement.h"
#include "app/browse/ShortcutCollectionView.h"
#include "model/LibraryFolder.h"
#include "organise/SidebarView.h"

#include "AppFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

// The inherited store, app, navigation and defaults are shared by the window and the test, so a
// test may change one of them directly and watch the window follow.
class CollectionViewTest : public AppFixture {
protected:
    // Member initialisers run after the base fixture is built, so the store is ready here. This
    // folder must stay declared before the subfolder, whose initialiser takes it as parent.
    LibraryFolder* folder = store.context().insert(std::make_unique<LibraryFolder>("Errands", nullptr));
    LibraryFolder* subfolder = store.context().insert(std::make_unique<LibraryFolder>("Groceries", folder));

    void SetUp() override
    {
        // Shown in library order, the three are "Call Mom", "Buy Milk" (1) and "Stretch" (2). Only
        // "Stretch" has no folder, and "Buy Milk" belongs to "Errands" only through "Groceries".
        addItem("Call Mom")->setFolder(folder);
        auto* milk = addItem("Buy Milk");
        milk->setFolder(subfolder);
        milk->setLibraryOrder(1);
        addItem("Stretch")->setLibraryOrder(2);
        store.context().save();
        window = app->newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The casts give null if the splitter holds another type of widget at that position, and
        // the assertion below then stops the test before it uses them.
        sidebar = qobject_cast<SidebarView*>(window->rootView()->splitter()->widget(0));
        collection = qobject_cast<ShortcutCollectionView*>(window->rootView()->splitter()->widget(1));
        ASSERT_TRUE(sidebar && collection);
    }

    // The names in row order, read from the model and not from the screen, so rows scrolled out of
    // sight are included.
    QStringList shown() const
    {
        QStringList out;
        for (int r = 0; r < collection->model()->rowCount(); ++r)
            out << collection->model()->itemAt(r)->name();
        return out;
    }
    // Returns nothing because a fatal assertion can only be used in a void function.
    void clickRow(const LibrarySection& section)
    {
        QTreeWidgetItem* row = sidebar->rowFor(section);
        ASSERT_NE(row, nullptr);
        // The row has to be scrolled into view first, since the click lands at viewport
        // coordinates and a row outside the viewport could not be hit.
        sidebar->tree()->scrollToItem(row);
        QTest::mouseClick(sidebar->tree()->viewport(), Qt::LeftButton, {}, sidebar->tree()->visualItemRect(row).center());
    }

    LibraryWindow* window = nullptr;
    SidebarView* sidebar = nullptr;
    ShortcutCollectionView* collection = nullptr;
};

TEST_F(CollectionViewTest, SidebarChoosesTheSectionAndTheColumnFollows)
{
    EXPECT_EQ(collection->titleLabel()->text(), "All Shortcuts");
    EXPECT_EQ(collection->countLabel()->text(), "3 shortcuts");

    clickRow(LibrarySection::folder(folder->uuid()));
    EXPECT_EQ(navigation->section(), LibrarySection::folder(folder->uuid()));
    QTRY_COMPARE_WITH_TIMEOUT(collection->titleLabel()->text(), QString("Errands"), 1000);
    // "Buy Milk" is listed although it sits in "Groceries", because subfolders are included unless
    // the preference says otherwise.
    EXPECT_EQ(shown(), (QStringList{"Call Mom", "Buy Milk"}));

    // The settings toggle's preference changes the open folder section at once.
    Preferences::setIncludeSubfolders(*defaults, false);
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList{"Call Mom"}, 1000);
    EXPECT_EQ(collection->countLabel()->text(), "1 shortcut");
}

TEST_F(CollectionViewTest, SearchFieldNarrowsTheList)
{
    // Typed in capitals against the name "Buy Milk", so the match must ignore case.
    QTest::keyClicks(collection->searchField(), "MILK");
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList{"Buy Milk"}, 1000);
    collection->searchField()->clear();
    QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 3, 1000);
}

namespace {
// The columns between the first and the last that hold ink (anything but the field's own
// background), in the field's middle rows, from `from` on.
std::pair<int, int> inkColumns(const QImage& image, const QColor& background, int from, int to)
{
    // -1 stands for no ink found. An image without ink gives {-1, -1}, whose width comes out as 0.
    int first = -1, last = -1;
    for (int x = from; x < to; ++x) {
        // Eleven rows around the middle, so the image must be at least eleven pixels high. A frame
        // along the top or bottom edge of a taller field is not looked at.
        for (int y = image.height() / 2 - 5; y <= image.height() / 2 + 5; ++y) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are summed. A pixel 20 away in each gives 60
            // and still counts as background; 21 in each gives 63 and is ink.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue()) > 60) {
                first = first < 0 ? x : first;
                last = x;
                // One inked pixel settles the column, so the remaining rows need no look.
                break;
            }
        }
    }
    return {first, last};
}
} // namespace

// At the window's first size, with and without the inspector, the prompt is drawn whole.
TEST_F(CollectionViewTest, SearchPromptIsWholeAtTheFirstWindowSize)
{
    QLineEdit* field = collection->searchField();
    const QString prompt = field->placeholderText();
    // The prompt's own ink, drawn alone in the field's font and colours.
    QImage alone(field->fontMetrics().horizontalAdvance(prompt) + 20, field->height(), QImage::Format_RGB32);
    const QColor base = field->palette().color(QPalette::Base);
    alone.fill(base);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // columns are read.
        QPainter p(&alone);
        p.setFont(field->font());
        p.setPen(field->palette().color(QPalette::PlaceholderText));
        // The image is 20 pixels wider than the text's advance and the text starts at 10, which
        // leaves 10 free on either side for glyphs that reach past their advance.
        p.drawText(QRect(10, 0, alone.width() - 10, alone.height()), Qt::AlignVCenter | Qt::AlignLeft, prompt);
    }
    const auto [aloneFirst, aloneLast] = inkColumns(alone, base, 0, alone.width());
    // Without ink in the reference its width would be 0, and the comparison below would pass for a
    // field showing nothing.
    ASSERT_GT(aloneLast, aloneFirst);

    for (bool inspector : {false, true}) {
        // Set before the window is made, so that the window opens in this state and is not resized
        // into it.
        navigation->setShowInspector(inspector);
        LibraryWindow* w = app->newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QTest::qWait(20);
        auto* shown = qobject_cast<ShortcutCollectionView*>(w->rootView()->splitter()->widget(1));
        ASSERT_NE(shown, nullptr);
        QLineEdit* search = shown->searchField();
        // A grab has the screen's device pixels. Scaling it to the widget's size puts its columns
        // in the same units as the cursor rectangle: at a ratio of 2, a 200 wide field is grabbed
        // 400 wide and brought back to 200.
        const QImage image = search->grab().toImage().scaled(search->size());
        // The text starts where the cursor stands in the empty field.
        const int textStart = search->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        // Whatever is drawn left of the text is skipped, and so are the last three columns at the
        // right edge.
        const auto [first, last] = inkColumns(image, base, textStart, image.width() - 3);
        // Two columns of slack allow for scaling and rounding: if the prompt alone spans 99
        // columns, 97 in the field are enough.
        EXPECT_GE(last - first, aloneLast - aloneFirst - 2) << "inspector " << inspector << ", field " << search->width();
        w->close();
        // The next window is a first window again, not one opening where this one closed.
        defaults->remove(QString::fromLatin1(WindowPlacement::geometryKey));
    }
}

TEST_F(CollectionViewTest, RecordChangesRedrawOncePerEventLoopTurn)
{
    // Lets work left over from opening the window finish, so that it is not counted below.
    QTest::qWait(20);
    const int before = collection->recomputeCount();
    for (int i = 0; i < 50; ++i)
        addItem(QStringLiteral("Item %1").arg(i));
    store.context().save();
    QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 53, 1000);
    // Gives a second, unwanted recompute time to happen before the count is taken.
    QTest::qWait(20);
    // Fifty inserted records and a save end in a single recompute.
    EXPECT_EQ(collection->recomputeCount() - before, 1);

    // Nothing changes, nothing is recomputed: no polling.
    QTest::qWait(100);
    EXPECT_EQ(collection->recomputeCount() - before, 1);
}

TEST_F(CollectionViewTest, SelectingARowSelectsTheShortcutEverywhere)
{
    QListView* list = collection->listView();
    ASSERT_EQ(shown(), (QStringList{"Call Mom", "Buy Milk", "Stretch"}));
    const QRect rect = list->visualRect(collection->model()->index(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_NE(navigation->selectedShortcut(), nullptr);
    EXPECT_EQ(navigation->selectedShortcut()->name(), "Stretch");
    EXPECT_TRUE(app->commands().runSelectedAction()->isEnabled());
}

// Return belongs to the run button wherever the focus is, as long as the focused widget does not
// use the key itself and the button can run.
TEST_F(CollectionViewTest, ReturnRunsTheSelectedShortcutFromTheWindow)
{
    navigation->setShowInspector(true);
    QApplication::setActiveWindow(window);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window, 1000);
    QListView* list = collection->listView();
    // The row's rectangle is looked up at each click, because changing the view mode moves the
    // rows.
    const auto clickItem = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(collection->model()->index(row)).center());
    };
    const auto pressReturn = [] {
        // The key goes to the focused widget, as a real key press would, and not straight to the
        // window.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Return);
    };
    for (ViewMode mode : {ViewMode::grid, ViewMode::list}) {
        services.ranNames.clear();
        Preferences::setViewMode(*defaults, mode);
        // The new view mode has to be laid out before the click asks where the row is.
        QTest::qWait(20);
        clickItem(2);
        ASSERT_EQ(QApplication::focusWidget(), list);
        pressReturn();
        // The list must hold exactly one name, so a Return that ran the shortcut twice would fail
        // as well.
        EXPECT_EQ(services.ranNames, QStringList{"Stretch"}) << int(mode);
    }

    // The search field keeps its Return.
    services.ranNames.clear();
    collection->searchField()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), collection->searchField());
    pressReturn();
    EXPECT_TRUE(services.ranNames.isEmpty());

    // A missing shortcut's run button is disabled, and so is Return.
    collection->model()->itemAt(1)->setIsMissing(true);
    store.context().save();
    clickItem(1);
    QTest::qWait(20);
    pressReturn();
    EXPECT_TRUE(services.ranNames.isEmpty());
}

TEST_F(CollectionViewTest, RedrawKeepsTheListScrolledWhereItWas)
{
    for (int i = 0; i < 200; ++i)
        addItem(QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')))->setLibraryOrder(10 + i);
    QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 203, 1000);
    QScrollBar* bar = collection->listView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The selected row is at the top while the list stands halfway down, so a redraw that scrolled
    // back to the selection would be noticed.
    navigation->setSelectedShortcut(collection->model()->itemAt(0));
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    // Order 1000 comes after the last item's 209, so the new row is added at the end and the rows
    // above keep their places.
    addItem("Late Arrival")->setLibraryOrder(1000);
    QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 204, 1000);
    EXPECT_EQ(bar->value(), place);
}

TEST_F(CollectionViewTest, TheWindowIsNamedAfterTheSectionFromTheStart)
{
    // No sync ran and nothing changed since the window opened.
    EXPECT_EQ(window->windowTitle(), "All Shortcuts");
    LibraryWindow* second = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_EQ(second->windowTitle(), "All Shortcuts");
    clickRow(LibrarySection::folder(folder->uuid()));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QString("Errands"), 1000);
    // Both windows read the same navigation, so a click in the first one's sidebar renames the
    // second too.
    EXPECT_EQ(second->windowTitle(), "Errands");
}

TEST_F(CollectionViewTest, AnotherSectionStartsAtItsTop)
{
    for (int i = 0; i < 200; ++i) {
        ShortcutItem* item = addItem(QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')));
        item->setLibraryOrder(10 + i);
        // The 100 even items join "Call Mom" and "Buy Milk" in the folder, which makes the 102
        // rows expected below.
        if (i % 2 == 0)
            item->setFolder(folder);
    }
    QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 203, 1000);
    QScrollBar* bar = collection->listView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);

    clickRow(LibrarySection::folder(folder->uuid()));
    QTRY_COMPARE_WITH_TIMEOUT(shown().size(), 102, 1000);
    // The folder's list must itself be long enough to scroll; otherwise a value of 0 would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(collection->listView()->indexAt(QPoint(20, 20)).row(), 0);
}
