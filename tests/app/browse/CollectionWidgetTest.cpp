/*
 * Drives a real, exposed shortcut browser with synthetic mouse and pointer events, then checks the
 * navigation state, the preferences, the recorded service calls and the drawn pixels. Most tests
 * fill the store, save it, and only then open the view, because the view reads what has been
 * saved; later changes are saved too and then waited for. Clicks go to the list's viewport at
 * points taken from the view's own geometry. Drawing costs are measured as differences in
 * counters, so each baseline has to be read just before the step it measures.
 */
#include "app/Preferences.h"
#include "app/browse/CollectionToolbar.h"
#include "app/browse/IconImageCache.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutTile.h"
#include "app/browse/StatusFooter.h"
#include "app/browse/BrowseStyle.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "organise/ShortcutDrag.h"

#include "BrowseFixture.h"
#include "support/PointerMoves.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

class CollectionWidgetTest : public BrowseFixture {
protected:
    // Null until show() runs. It is built on objects that come from the base fixture, and as a
    // member of the derived class it is destroyed before them.
    std::unique_ptr<ShortcutCollectionView> view;

    // A size given here decides how many columns and rows are on screen, so the tests about layout
    // and visible icons depend on it. A failed assertion leaves only this helper, not the test
    // that called it.
    void show(int width = 900, int height = 640)
    {
        view = std::make_unique<ShortcutCollectionView>(context(), navigation, *defaults, services);
        view->resize(width, height);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Exposure alone does not mean that queued layout and hover events have been handled; this
        // short turn of the event loop lets them run before any geometry is read.
        QTest::qWait(10);
    }
    // Names in model order, which is the sorted and filtered order, whether or not the tile is
    // scrolled into sight.
    QStringList shown() const
    {
        QStringList out;
        for (ShortcutItem* item : view->model()->items())
            out << item->name();
        return out;
    }
    // The rectangle is in viewport coordinates, so the point has to be sent to the viewport and
    // not to the list view around it.
    QPoint centreOf(const ShortcutItem* item) const
    {
        return view->listView()->visualRect(view->indexOf(item)).center();
    }
    // Writes what the view shows to $PAVORIN_SHOT_DIR, for looking at it.
    void shoot(const QString& name)
    {
        // With the variable unset or empty nothing is written, so an ordinary run leaves no
        // pictures behind.
        const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR");
        if (!dir.isEmpty())
            view->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

TEST_F(CollectionWidgetTest, EmptyStatesFollowTheStoreTheSearchAndTheSection)
{
    struct Case { LibrarySection section; const char* description; };
    for (const Case& c : {Case{LibrarySection::folder("x"), "Drag shortcuts onto this folder in the sidebar, or use Move to Folder."},
                          Case{LibrarySection::tag("x"), "Drag shortcuts onto this tag in the sidebar, or use the Tags menu."},
                          Case{LibrarySection::smartList("x"), "No shortcuts match these rules yet."},
                          Case{LibrarySection::favorites(), "Star a shortcut to keep it here."},
                          Case{LibrarySection::missing(), "No shortcuts in this view."}}) {
        // A store with items and no search text leaves the section as the one thing that can
        // change the description; the title and the kind stay the same in all five cases.
        const EmptyState s = EmptyState::make(true, QString(), c.section);
        EXPECT_EQ(s.kind, EmptyState::Kind::nothingHere);
        EXPECT_EQ(s.title, "Nothing Here");
        EXPECT_EQ(s.description, QString::fromUtf8(c.description));
    }
    // No items at all wins over a search; a search of spaces still counts as one.
    EXPECT_EQ(EmptyState::make(false, "abc", LibrarySection::all()).kind, EmptyState::Kind::noShortcuts);
    EXPECT_EQ(EmptyState::make(true, "   ", LibrarySection::all()).kind, EmptyState::Kind::noSearchResults);

    // Nothing has been added yet, so the view opens on the state for an empty store, the one that
    // offers a sync.
    show();
    ASSERT_TRUE(view->emptyState());
    EXPECT_EQ(view->emptyState()->title, "No Shortcuts Yet");
    ASSERT_TRUE(view->emptySyncButton()->isVisible());
    shoot("empty-library");
    // The view's one action is drawn filled with the accent colour, as "Run Shortcut" is.
    {
        QPushButton* button = view->emptySyncButton();
        const QImage drawn = button->grab().toImage();
        // Four pixels in at half height is inside the fill but left of the text. The grabbed image
        // is in device pixels, so at a ratio of 2 a button 32 high is sampled at (8, 32) rather
        // than (4, 16).
        const QColor fill = drawn.pixelColor(QPoint(4, button->height() / 2) * drawn.devicePixelRatio());
        EXPECT_EQ(fill.rgb(), button->palette().color(QPalette::Highlight).rgb());
        EXPECT_GE(button->height(), 32);
    }
    QTest::mouseClick(view->emptySyncButton(), Qt::LeftButton);
    EXPECT_EQ(services.calls, QStringList{"sync"});

    // A missing item makes the store non-empty without giving this section anything to show, so
    // the state moves from "no shortcuts" to "nothing here" while the count stays at 0.
    addItem("Gone")->setIsMissing(true);
    context().save();
    QTRY_VERIFY_WITH_TIMEOUT(view->emptyState() && view->emptyState()->kind == EmptyState::Kind::nothingHere, 1000);
    EXPECT_EQ(view->emptyState()->description, "No shortcuts in this view.");
    EXPECT_EQ(view->countLabel()->text(), "0 shortcuts");
}

TEST_F(CollectionWidgetTest, ClickSelectsDoubleClickRunsWhenAllowed)
{
    ShortcutItem* a = addItem("Alpha");
    ShortcutItem* b = addItem("Beta");
    context().save();
    show();
    ASSERT_EQ(shown(), (QStringList{"Alpha", "Beta"}));
    QWidget* viewport = view->listView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(b) + QPoint(0, 10));
    EXPECT_EQ(navigation.selectedShortcut(), b);
    // This single click moves the selection back to Alpha first, so the double click lands on a
    // tile that is already selected. The list of runs must then hold one entry, not one for each
    // press.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(a) + QPoint(0, 10));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, centreOf(a) + QPoint(0, 10));
    EXPECT_EQ(services.runs, QStringList{"Alpha"});
    EXPECT_EQ(navigation.selectedShortcut(), a);

    // The view is already open, so this also shows that the preference is looked up when the
    // double click comes and not kept from construction. The presses still select Beta.
    Preferences::setDoubleClickRuns(*defaults, false);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(b) + QPoint(0, 10));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, centreOf(b) + QPoint(0, 10));
    EXPECT_EQ(services.runs, QStringList{"Alpha"});
    EXPECT_EQ(navigation.selectedShortcut(), b);
}

TEST_F(CollectionWidgetTest, TheRunButtonAppearsUnderThePointerAndRunsTheTile)
{
    ShortcutItem* a = addItem("Alpha");
    context().save();
    show();
    const QModelIndex index = view->indexOf(a);
    // Taken from the view rather than worked out from the tile, so the test follows the button if
    // the card's layout changes.
    const QPoint button = view->runButtonRect(index).center().toPoint();
    QWidget* viewport = view->listView()->viewport();
    movePointerTo(viewport, button);
    // The button belongs to the hovered tile, so the click waits until the delegate has taken in
    // the pointer move.
    QTRY_VERIFY_WITH_TIMEOUT(view->delegate()->hovered == index, 1000);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button);
    EXPECT_EQ(services.runs, QStringList{"Alpha"});
    // No selection from the button.
    EXPECT_EQ(navigation.selectedShortcut(), nullptr);
    // While it runs, the spinner replaces the button: a click selects instead.
    services.setRunning(a->identifier(), true);
    // The same point as before, with the pointer unmoved: only the running state differs, and the
    // click now falls through to the tile and selects it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button);
    EXPECT_EQ(services.runs, QStringList{"Alpha"});
    EXPECT_EQ(navigation.selectedShortcut(), a);
}

// The view remembers the last item pressed; the run button's click must not complete it.
TEST_F(CollectionWidgetTest, TheRunButtonLeavesTheSelectionWhereItWas)
{
    ShortcutItem* a = addItem("Alpha");
    ShortcutItem* b = addItem("Beta");
    context().save();
    show();
    QWidget* viewport = view->listView()->viewport();
    // This press makes Alpha the item the view remembers. Moving the selection to Beta from
    // outside then sets the two apart, so a button click that completed the old press would show
    // up as Alpha being selected again.
    movePointerTo(viewport, centreOf(a) + QPoint(0, 10));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(a) + QPoint(0, 10));
    ASSERT_EQ(navigation.selectedShortcut(), a);
    navigation.setSelectedShortcut(b); // chosen elsewhere

    const QModelIndex index = view->indexOf(a);
    const QPoint button = view->runButtonRect(index).center().toPoint();
    movePointerTo(viewport, button);
    QTRY_VERIFY_WITH_TIMEOUT(view->delegate()->hovered == index, 1000);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button);
    EXPECT_EQ(services.runs, QStringList{"Alpha"});
    EXPECT_EQ(navigation.selectedShortcut(), b);
    // A second click soon after is a double click to the view: it runs again and selects nothing.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, button);
    EXPECT_EQ(services.runs, (QStringList{"Alpha", "Alpha"}));
    EXPECT_EQ(navigation.selectedShortcut(), b);
}

// The search field gives way before the title; the title is cut only once the field is at its
// narrowest.
TEST_F(CollectionWidgetTest, TheTitleIsCutOnlyWhenThereIsNoRoom)
{
    LibraryFolder* folder = addFolder("Weekly Errands and Groceries");
    context().save();
    // Set before the view is built, so it opens on the folder and the header has the long name to
    // fit.
    navigation.setSection(LibrarySection::folder(folder->uuid()));
    show();
    QTRY_COMPARE_WITH_TIMEOUT(view->titleLabel()->text(), QString("Weekly Errands and Groceries"), 1000);
    // The width the title needs in its own font, in pixels; a label narrower than this has to cut
    // the text.
    const int whole = view->titleLabel()->fontMetrics().horizontalAdvance(view->titleLabel()->text());
    const int narrowest = view->searchField()->minimumWidth();
    // Header margins and spacing, the toolbar, the whole title and the narrowest field, with a little over.
    const int fits = 20 + 14 + 2 * 10 + view->toolbar()->sizeHint().width() + whole + narrowest + 12;
    view->resize(fits, 640);
    QTest::qWait(20);
    // At this width the title is whole and the field has already shrunk below the size it would
    // like, which shows that the field is the first to give way.
    EXPECT_GE(view->titleLabel()->width(), whole);
    EXPECT_LT(view->searchField()->width(), view->searchField()->sizeHint().width());
    EXPECT_GE(view->searchField()->width(), narrowest);

    // 80 pixels less uses up the 12 spare ones and leaves about 68 to find. The field is already
    // at its minimum, so they have to come out of the title.
    view->resize(fits - 80, 640);
    QTest::qWait(20);
    EXPECT_EQ(view->searchField()->width(), narrowest);
    EXPECT_LT(view->titleLabel()->width(), whole);
}

TEST_F(CollectionWidgetTest, DraggingCarriesTheIdentifier)
{
    ShortcutItem* a = addItem("Alpha");
    // Replaces the identifier the fixture gave, so the payload cannot match by accident with one
    // built from the default.
    a->setIdentifier("name:Alpha");
    context().save();
    show();
    // The model hands over a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(view->model()->mimeData({view->indexOf(a)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "name:Alpha");
    // The same identifier goes out twice, as plain text for any drop target and under the app's
    // own type for its own.
    EXPECT_EQ(data->data(ShortcutDrag::mimeType), QByteArray("name:Alpha"));
    EXPECT_TRUE(view->model()->flags(view->indexOf(a)) & Qt::ItemIsDragEnabled);
}

TEST_F(CollectionWidgetTest, SmartListSortIsAppliedWhenTheSectionChangesToIt)
{
    // Descending by name, the opposite of the order the view opens with, so applying it is
    // visible.
    SmartRuleSet rules;
    rules.sort = ShortcutSort::name;
    rules.ascending = false;
    // The context takes ownership; the raw pointer is kept to read the list's uuid below.
    auto* list = context().insert(std::make_unique<SmartList>("Named", rules));
    // Inserted out of order, so that a, b, c below can only come from sorting.
    addItem("b");
    addItem("a");
    addItem("c");
    context().save();
    show();
    EXPECT_EQ(shown(), (QStringList{"a", "b", "c"}));
    navigation.setSection(LibrarySection::smartList(list->uuid()));
    QTRY_COMPARE_WITH_TIMEOUT(shown(), (QStringList{"c", "b", "a"}), 1000);
    // The list's order is written into the shared preferences and not held for the section alone.
    // That is why going back to all shortcuts below still shows c, b, a.
    EXPECT_EQ(Preferences::sortKey(*defaults).key(), ShortcutSort::name);
    EXPECT_FALSE(Preferences::sortAscending(*defaults));
    navigation.setSection(LibrarySection::all());
    // The names are already in the expected order before the switch, so waiting for them would
    // prove nothing; the title is what tells that the section has changed.
    QTRY_COMPARE_WITH_TIMEOUT(view->titleLabel()->text(), QString("All Shortcuts"), 1000);
    EXPECT_EQ(shown(), (QStringList{"c", "b", "a"}));
}

TEST_F(CollectionWidgetTest, RunWithInputOpensEmptyEachTimeAndRunsWithTheText)
{
    ShortcutItem* a = addItem("Log Water");
    context().save();
    show();
    QStringList titles;
    QStringList shownTitles;
    QStringList fieldTitles;
    QStringList startTexts;
    // Called with the dialog while it is open. Everything about its looks has to be checked in
    // here, because accepting it at the end is what lets promptForInput return.
    view->onInputDialog = [&](QInputDialog* dialog) {
        titles << dialog->windowTitle();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        if (const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR"); !dir.isEmpty())
            dialog->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/run-with-input.png"));
        // The title is inside the dialog too, whole, above the message, and the field says what it takes.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == dialog->windowTitle() && label->y() < dialog->findChild<QLineEdit*>()->y()
                && label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width())
                shownTitles << label->text();
        // No two texts, the field and the buttons, are drawn over each other.
        QList<const QWidget*> parts;
        // The search goes through all levels of children, so the buttons are found although they
        // may sit inside a button box. Containers are left out, since they overlap their contents
        // by nature.
        for (const QWidget* part : dialog->findChildren<QWidget*>())
            if (part->isVisible() && (qobject_cast<const QLabel*>(part) || qobject_cast<const QLineEdit*>(part)
                                      || qobject_cast<const QPushButton*>(part)))
                parts << part;
        // Title, message, field and two buttons make five. With fewer, the loop below would
        // compare too little to mean anything.
        EXPECT_GE(parts.size(), 5);
        // Starting j after i takes each pair once and never a part with itself: five parts give
        // ten comparisons.
        for (int i = 0; i < parts.size(); ++i)
            for (int j = i + 1; j < parts.size(); ++j) {
                // A widget's own position is relative to its parent, and the parts may have
                // different parents, so all are mapped into the dialog before they are compared.
                const QRect a(parts[i]->mapTo(dialog, QPoint()), parts[i]->size());
                const QRect b(parts[j]->mapTo(dialog, QPoint()), parts[j]->size());
                EXPECT_FALSE(a.intersects(b)) << parts[i]->metaObject()->className() << " " << parts[j]->metaObject()->className();
            }
        if (const QLineEdit* field = dialog->findChild<QLineEdit*>(); field && field->isVisible())
            fieldTitles << field->placeholderText();
        // Read before "hello" is set, so the second entry would show text carried over from the
        // first dialog.
        startTexts << dialog->textValue();
        dialog->setTextValue("hello");
        dialog->accept();
    };
    // Run twice on the same item: the second round is what proves that nothing typed is
    // remembered.
    view->promptForInput(a);
    view->promptForInput(a);
    EXPECT_EQ(titles, (QStringList{"Run Log Water with Input", "Run Log Water with Input"}));
    EXPECT_EQ(shownTitles, titles);
    EXPECT_EQ(fieldTitles, (QStringList{"Input text", "Input text"}));
    EXPECT_EQ(startTexts, (QStringList{"", ""}));
    EXPECT_EQ(services.runs, (QStringList{"Log Water with hello", "Log Water with hello"}));
}

TEST_F(CollectionWidgetTest, ListModeSwitchesFromThePreferenceAndIconsArePrioritisedOnScreen)
{
    // The explicit order puts item 0 at the top and item 119 at the end, and 120 tiles are far
    // more than this window can hold.
    for (int i = 0; i < 120; ++i)
        addItem(QStringLiteral("Item %1").arg(i))->setLibraryOrder(i);
    context().save();
    show();
    EXPECT_EQ(view->viewMode(), ViewMode::grid);
    QTRY_VERIFY_WITH_TIMEOUT(services.prioritized.contains("id-Item 0"), 1000);
    // Only what is on screen asks; the last item of a long grid is below the fold.
    EXPECT_FALSE(services.prioritized.contains("id-Item 119"));
    // The button writes the preference and the view follows it within the click, so the checks
    // after it need no waiting.
    QTest::mouseClick(view->toolbar()->listButton(), Qt::LeftButton);
    EXPECT_EQ(Preferences::viewMode(*defaults), ViewMode::list);
    EXPECT_EQ(view->viewMode(), ViewMode::list);
    EXPECT_EQ(view->listView()->viewMode(), QListView::ListMode);
}

TEST_F(CollectionWidgetTest, GridTilesFillTheirCellsRowAfterRowAndCardsOfOneLookAreDrawnOnce)
{
    // Two colours take turns, so the 60 tiles share a small number of card looks and drawn cards
    // can be used again.
    for (int i = 0; i < 60; ++i)
        addItem(QStringLiteral("Item %1").arg(i), i % 2 ? QStringLiteral("#FF9500") : QStringLiteral("#3478F6"))->setLibraryOrder(i);
    context().save();
    show();
    QListView* list = view->listView();
    const QSize cell = list->gridSize();
    ASSERT_TRUE(cell.isValid());
    // The scroll bar's width and one pixel are set aside, and the integer division drops a part
    // column. For example, 900 wide with a 15 pixel bar and cells of 200 gives 884 / 200 = 4
    // columns.
    const int columns = (list->viewport()->width() - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 1) / cell.width();
    // With a single column the position check below could not tell filling rows from filling
    // columns.
    ASSERT_GT(columns, 1);
    const QRect first = list->visualRect(view->model()->index(0));
    for (int row = 0; row < 12; ++row) {
        // Each item is its whole cell, the cells side by side, a new row after the last column.
        const QRect rect = list->visualRect(view->model()->index(row));
        EXPECT_EQ(rect.size(), cell) << row;
        // Here row is the item's index: with 4 columns, item 6 belongs in column 2 of row 1, two
        // cells right of and one below the first.
        EXPECT_EQ(rect.topLeft(), first.topLeft() + QPoint(row % columns * cell.width(), row / columns * cell.height())) << row;
    }
    // The card is centred in its cell: as much background left of it as right.
    const QImage image = list->viewport()->grab().toImage();
    // One pixel inside the cell at half height lies in the margin beside the card, so it gives the
    // plain background.
    const QColor background = image.pixelColor(first.topLeft() + QPoint(1, cell.height() / 2));
    int left = 0, right = 0;
    // Walks inwards from each edge until the colour changes, which is where the card begins. Half
    // the cell is the limit, so each walk ends.
    while (left < cell.width() / 2 && image.pixelColor(first.left() + left, first.center().y()) == background)
        ++left;
    while (right < cell.width() / 2 && image.pixelColor(first.right() - right, first.center().y()) == background)
        ++right;
    // A margin with an odd number of pixels cannot be split evenly, so a difference of one is
    // allowed.
    EXPECT_LE(std::abs(left - right), 1);
    EXPECT_GT(left, 0);
    // Drawing the same tiles again draws no card afresh.
    const int drawn = ShortcutTilePainter::cardsDrawn();
    list->viewport()->repaint();
    // Each name contains "Item", so the search goes through its whole path and still leaves the
    // same tiles to draw.
    view->searchField()->setText(QStringLiteral("Item"));
    QApplication::processEvents();
    list->viewport()->repaint();
    EXPECT_EQ(ShortcutTilePainter::cardsDrawn(), drawn);
}

// A tile's name is laid out once and kept: a repaint lays out nothing, a rename only the new
// name, a narrower column every name in its new width; each draws the name it has now.
TEST_F(CollectionWidgetTest, TileNamesAreLaidOutOnceUntilTheNameOrTheWidthChanges)
{
    const QString longName = QStringLiteral("A shortcut whose name is far too long for one line of its tile, or for two");
    // Only item 0 has the long name; the others give the counters something to go wrong on when
    // one name changes.
    for (int i = 0; i < 12; ++i)
        addItem(i ? QStringLiteral("Item %1").arg(i) : longName)->setLibraryOrder(i);
    context().save();
    show();
    QListView* list = view->listView();
    ShortcutItem* first = view->model()->itemAt(0);
    // Builds the name's font from the current tile width, as a function and not a value, because
    // the width changes later in the test. It has to agree with the font used for the tile or the
    // lines would break elsewhere.
    const auto tileFont = [&] {
        QFont font = list->viewport()->font();
        font.setPixelSize(int(std::round(TileGeometry::forWidth(view->delegate()->tileWidth).nameFont)));
        font.setWeight(QFont::DemiBold);
        return font;
    };
    // The tile less its padding on both sides: a tile of 160 with 12 at each side leaves 136 for
    // the name.
    const auto textWidth = [&] {
        const TileGeometry g = TileGeometry::forWidth(view->delegate()->tileWidth);
        return g.width - 2 * g.paddingSides;
    };
    // Two lines within the width, the second cut with an ellipsis.
    const auto checkLines = [&](const QString& name) {
        const QStringList lines = ShortcutTilePainter::nameLines(name, tileFont(), textWidth());
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(name.startsWith(lines[0])) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…"))) << lines[1].toStdString();
        // Text widths are fractions of a pixel, so half a pixel over is accepted.
        for (const QString& line : lines)
            EXPECT_LE(QFontMetricsF(tileFont()).horizontalAdvance(line), textWidth() + 0.5) << line.toStdString();
    };
    checkLines(longName);
    // The cell as drawn, and as the tile painter draws the shortcut as it is now.
    const auto drawnCell = [&] {
        // repaint() draws at once instead of queueing, so a layout caused by the last change is in
        // the counter when this returns. The format is the one paintedCell uses, which lets the
        // two images be compared directly.
        list->viewport()->repaint();
        const QRect cell = list->visualRect(view->indexOf(first));
        return list->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto paintedCell = [&] {
        const QRect cell = list->visualRect(view->indexOf(first));
        QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
        // The tile painter draws the card and not the space around it, so the image starts out in
        // the viewport's background colour.
        image.fill(list->viewport()->palette().color(list->viewport()->backgroundRole()));
        QPainter painter(&image);
        // A painter on an image does not take over the viewport's font; without this the name
        // would be drawn in another one.
        painter.setFont(list->viewport()->font());
        const QColor accent = BrowseStyle::accent(list->viewport()->palette());
        // The card's origin is in viewport coordinates while the image begins at (0, 0). With a
        // cell at (220, 0) and a card at (228, 8), the card goes to (8, 8).
        ShortcutTilePainter::paint(painter, view->delegate()->cardOrigin(cell) - cell.topLeft(),
                                   TileGeometry::forWidth(view->delegate()->tileWidth),
                                   TileModel::make(*first, false, false, false, accent), *first, *view->iconCache(), accent);
        painter.end();
        return image;
    };
    const QImage longDrawn = drawnCell();
    EXPECT_EQ(longDrawn, paintedCell());

    const int laidOut = ShortcutTilePainter::namesLaidOut();
    list->viewport()->repaint();
    EXPECT_EQ(ShortcutTilePainter::namesLaidOut(), laidOut);

    first->setName(QStringLiteral("Short"));
    context().save();
    QApplication::processEvents();
    const QImage renamed = drawnCell();
    // Checked before paintedCell() is called, since that also goes through the tile painter; up to
    // here only the view has drawn. One more than before means the other eleven names were kept.
    EXPECT_EQ(ShortcutTilePainter::namesLaidOut(), laidOut + 1);
    EXPECT_NE(renamed, longDrawn);
    EXPECT_EQ(renamed, paintedCell());

    // The long name is put back so that the narrower tile is tested with a name that has to be
    // broken and cut.
    first->setName(longName);
    context().save();
    QApplication::processEvents();
    // Drawn for its effect on the counter: the restored name is laid out now and does not count
    // towards the narrowing.
    drawnCell();
    const qreal wider = view->delegate()->tileWidth;
    const int beforeNarrow = ShortcutTilePainter::namesLaidOut();
    view->resize(560, 640);
    QApplication::processEvents();
    // If the width had stayed the same, keeping the old layouts would be right and the counts
    // below would say nothing.
    ASSERT_NE(view->delegate()->tileWidth, wider);
    const QImage narrow = drawnCell();
    // Every tile on screen, each once.
    EXPECT_GE(ShortcutTilePainter::namesLaidOut(), beforeNarrow + 4);
    // There are 12 items, so more than 12 layouts would mean that some name was done twice.
    EXPECT_LE(ShortcutTilePainter::namesLaidOut(), beforeNarrow + 12);
    EXPECT_EQ(narrow, paintedCell());
    checkLines(longName);
}

TEST_F(CollectionWidgetTest, SampleLibraryLooksRight)
{
    const char* icons[] = {"morning-report.png", "log-water.png", "focus-timer.png", "clipboard-to-note.png",
                           "daily-journal.png", "good-night.png", "home-arrival.png", "backup-photos.png"};
    const char* colours[] = {"#F28C28", "#2E8BE6", "#E5484D", "#E8B920", "#30A46C", "#6E56CF", "#12A594", "#8E4EC6"};
    Tag* work = addTag("Work", "#0A84FF");
    Tag* home = addTag("Home", "#FF9F0A");
    // Favourites are 0, 3 and 6, Work is on the even ones, Home on 1, 4 and 7. So item 4 carries
    // both tags and items 3 and 5 none, which puts the different tile looks into one picture.
    for (int i = 0; i < 8; ++i) {
        // The name is the file name up to the dot with spaces for hyphens: "log-water.png" becomes
        // "log water".
        ShortcutItem* item = addItem(QString::fromLatin1(icons[i]).section('.', 0, 0).replace('-', ' '), colours[i]);
        item->setIconData(sampleIcon(icons[i]));
        item->setLibraryOrder(i);
        item->setActionCount(i + 2);
        if (i % 3 == 0)
            item->setIsFavorite(true);
        if (i % 2 == 0)
            item->addTag(work);
        if (i % 3 == 1)
            item->addTag(home);
        if (i == 1)
            item->setLastRunAt(QDateTime::currentDateTimeUtc().addSecs(-7200));
    }
    // Has no icon data, so it shows the tile without a picture and leaves the number of decoded
    // icons at 8. Order 9 puts it last.
    addItem("No icon yet", "#5E5CE6")->setLibraryOrder(9);
    context().save();
    show(980, 640);
    navigation.setSelectedShortcut(view->model()->itemAt(1));
    // Every visible tile's icon is decoded once, off the main thread.
    QTRY_COMPARE(view->iconCache()->decodeCount(), 8);
    QTest::qWait(20);
    shoot("grid");
    // The first card is filled with its gradient.
    const QImage image = view->listView()->viewport()->grab().toImage();
    const QRect cell = view->listView()->visualRect(view->model()->index(0));
    const QColor middle = image.pixelColor(cell.center() * image.devicePixelRatio());
    // The first item's colour is #F28C28, red 242 against blue 40; a card left unfilled or filled
    // from another item would be unlikely to keep that balance.
    EXPECT_GT(middle.red(), middle.blue());
    Preferences::setViewMode(*defaults, ViewMode::list);
    QTest::qWait(50);
    shoot("list");
}

// The pointer over a card's rounded corner, outside its outline, is over the window, not the card.
TEST_F(CollectionWidgetTest, HoverFollowsTheCardsRoundedShape)
{
    ShortcutItem* a = addItem("Alpha");
    context().save();
    show();
    const QModelIndex index = view->indexOf(a);
    const TileGeometry g = TileGeometry::forWidth(view->delegate()->tileWidth);
    const QRectF card = g.card(view->delegate()->cardOrigin(view->listView()->visualRect(index)));
    // The corner points lie 2 pixels in from both edges and must fall outside the arc. With a
    // radius of 10 such a point is 8 and 8 from the arc's centre, about 11.3 away, so outside;
    // with a small radius it would be inside.
    ASSERT_GT(g.cornerRadius, 8);
    QWidget* viewport = view->listView()->viewport();
    struct Case { const char* where; QPointF at; bool hovers; };
    // The first and last points are on the card and the three between are not, so hover has to be
    // dropped at a corner and picked up again afterwards. The last one sits where the curve meets
    // the straight bottom edge.
    const Case cases[] = {
        {"middle of the left edge", QPointF(card.left() + 2, card.center().y()), true},
        {"top-left corner", card.topLeft() + QPointF(2, 2), false},
        {"bottom-left corner", card.bottomLeft() + QPointF(2, -2), false},
        {"bottom-right corner", card.bottomRight() + QPointF(-2, -2), false},
        {"just inside the bottom-left curve", card.bottomLeft() + QPointF(g.cornerRadius, -2), true},
    };
    for (const Case& c : cases) {
        movePointerTo(viewport, c.at.toPoint());
        QTest::qWait(10);
        EXPECT_EQ(view->delegate()->hovered == index, c.hovers) << c.where;
    }
}
