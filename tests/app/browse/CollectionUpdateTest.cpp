/*
 * Checks the shortcut column and the caches behind it against answers worked out afresh from the
 * records, and counts the work a change costs. The view tests write to records, save, let the
 * event loop run and only then read the items, recompute counts or painted regions. The tests of
 * search texts, name order and sort keys ask the cache directly, often before any save, since its
 * answer must already follow the write. Random edits come from one seeded generator, so the order
 * of draws decides what a test does.
 */
#include "app/NameOrder.h"
#include "app/Preferences.h"
#include "app/SearchTexts.h"
#include "app/SectionContents.h"
#include "app/SectionLists.h"
#include "app/SortKeys.h"
#include "app/browse/ShortcutCollectionView.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"

#include "BrowseFixture.h"

#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>

#include <functional>
#include <random>

// The column redraws the cells of shortcuts that only look different and recomputes its list
// only when a change can move a shortcut into, out of or within it; either way it shows what
// a full recompute would.
class CollectionUpdateTest : public BrowseFixture {
protected:
    // The fixed seed makes a failing run repeat with the same standard library. Adding or removing
    // a single draw shifts all the later ones.
    std::mt19937 random{4242};
    // Plain pointers to records the context owns. Tests that delete records keep a list of their
    // own, because this one goes on holding the deleted pointers.
    QList<ShortcutItem*> items;
    QList<LibraryFolder*> folders;
    QList<Tag*> tags;
    SmartList* list = nullptr;

    // Gives 0 to size - 1, so pick(15) ends at 14. The size must be at least 1, or the bounds
    // would be reversed.
    int pick(int size) { return std::uniform_int_distribution<int>(0, size - 1)(random); }
    // The second pass gives its turn to work queued by handlers of the first. It doesn't wait for
    // timers that are not yet due.
    static void settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Builds a chain of folders F0 > F1 > F2 with Other beside it, a chain of tags T0 > T1 > T2,
    // and forty shortcuts spread over them by index. Item 5 gets folder F1 (5 % 4), tag T2 (5 % 3)
    // and "Native 2"; item 6 gets neither folder nor tag, and "Native 0".
    void makeLibrary()
    {
        LibraryFolder* parent = nullptr;
        for (int d = 0; d < 3; ++d)
            folders << (parent = addFolder(QStringLiteral("F%1").arg(d), parent));
        folders << addFolder(QStringLiteral("Other"));
        Tag* tagParent = nullptr;
        for (int d = 0; d < 3; ++d)
            tags << (tagParent = addTag(QStringLiteral("T%1").arg(d), "#FF9500", tagParent));
        for (int i = 0; i < 40; ++i) {
            ShortcutItem* item = addItem(QStringLiteral("Item %1").arg(i));
            item->setLibraryOrder(i);
            item->setNativeFolderName(QStringLiteral("Native %1").arg(i % 3));
            // Multiples of three stay unfiled and even numbers untagged, so those two sections
            // have members before the first edit.
            if (i % 3)
                item->setFolder(folders[i % folders.size()]);
            if (i % 2)
                item->addTag(tags[i % tags.size()]);
            items << item;
        }
        SmartRule rule;
        rule.field = SmartRule::Field::runCount;
        // Random edits draw run counts from 0 to 4, which lie below, at and above this number, so
        // they can move shortcuts across the rule's limit.
        rule.number = 2;
        SmartRuleSet rules;
        rules.rules = {rule};
        list = context().insert(std::make_unique<SmartList>("Often", rules));
        context().save();
    }
    // Writes one random property of one random shortcut and leaves the saving to the caller. A
    // draw may repeat the value already there, so a round need not change what is shown.
    void edit()
    {
        ShortcutItem* item = items[pick(int(items.size()))];
        if (item->isDeleted())
            return;
        // Only five different seconds, so that dates often tie and the order has to be settled by
        // something else.
        const auto at = [this] { return QDateTime::fromSecsSinceEpoch(1'700'000'000 + pick(5), Qt::UTC); };
        switch (pick(15)) {
        case 0: item->setIsFavorite(!item->isFavorite()); break;
        case 1: item->setName(QStringLiteral("Renamed %1").arg(pick(40))); break;
        case 2: item->setRunCount(pick(5)); break;
        case 3: item->setLastRunAt(pick(2) ? std::optional(QDateTime::fromSecsSinceEpoch(1'700'000'000 + pick(1000))) : std::nullopt); break;
        case 4: item->setFolder(pick(4) ? folders[pick(int(folders.size()))] : nullptr); break;
        case 5:
            if (pick(2))
                item->addTag(tags[pick(int(tags.size()))]);
            else
                item->setTags(QList<Tag*>());
            break;
        case 6: item->setIsMissing(!item->isMissing()); break;
        case 7: item->setNotes(QStringLiteral("note %1").arg(pick(9))); break;
        // Padded to six digits: 255 becomes "#0000ff".
        case 8: item->setIconTopHex(QStringLiteral("#%1").arg(pick(0xFFFFFF), 6, 16, QLatin1Char('0'))); break;
        case 9: item->setNativeFolderName(QStringLiteral("Native %1").arg(pick(4))); break;
        case 10: item->setLibraryOrder(pick(60)); break;
        case 11: item->setNativeCreatedAt(pick(2) ? std::optional(at()) : std::nullopt); break;
        case 12: item->setFirstSeenAt(at()); break;
        case 13: pick(2) ? item->setNativeModifiedAt(at()) : item->setLastChangedAt(at()); break;
        // Reached by the draw 14 alone, as 0 to 13 have cases of their own.
        default: item->setActionCount(pick(7)); break;
        }
    }
    // The reference answer: it fetches the section anew and sets no kept sort keys, so it shares
    // none of the view's incremental state. It reads the section, preferences and search field at
    // the time of the call, so the view must have settled on the same values first.
    QList<ShortcutItem*> expected(const ShortcutCollectionView& view)
    {
        SectionInputs in = SectionInputs::fetch(store.context(), navigation.effectiveSection());
        in.includeSubfolders = Preferences::includeSubfolders(*defaults);
        in.sortKey = Preferences::sortKey(*defaults);
        in.sortAscending = Preferences::sortAscending(*defaults);
        in.searchText = view.searchField()->text();
        return SectionContents::visibleItems(in);
    }
};

// Walks through every combination of section, sort key and search, with twelve edits in each. The
// edits pile up from one combination to the next, so later ones start from an already shuffled
// library.
TEST_F(CollectionUpdateTest, EveryRandomEditShowsWhatAFullRecomputeWould)
{
    makeLibrary();
    // The folder and the tag are the tops of their chains, so records filed or tagged further down
    // are put to the test as well.
    const QList<LibrarySection> sections{
        LibrarySection::all(), LibrarySection::favorites(), LibrarySection::recent(), LibrarySection::unfiled(),
        LibrarySection::untagged(), LibrarySection::missing(), LibrarySection::folder(folders[0]->uuid()),
        LibrarySection::tag(tags[0]->uuid()), LibrarySection::smartList(list->uuid()),
        LibrarySection::nativeFolder(QStringLiteral("Native 1"))};
    ShortcutCollectionView view(context(), navigation, *defaults, services);
    view.resize(900, 640);
    view.show();
    int cellsOnly = 0;
    for (const LibrarySection& section : sections) {
        for (ShortcutSort key : ShortcutSort::allCases()) {
            for (const char* search : {"", "1"}) {
                SCOPED_TRACE(testing::Message() << section.payload().toStdString() << " " << int(section.kind()) << " sort "
                                                << key.rawValue().toStdString() << " search '" << search << "'");
                navigation.setSection(section);
                Preferences::setSortKey(*defaults, key);
                view.searchField()->setText(QString::fromLatin1(search));
                settle();
                // Checked before the first edit, so a wrong start isn't blamed on an edit.
                ASSERT_EQ(view.model()->items(), expected(view));
                for (int round = 0; round < 12; ++round) {
                    const int before = view.recomputeCount();
                    edit();
                    context().save();
                    settle();
                    ASSERT_EQ(view.model()->items(), expected(view)) << "round " << round;
                    // Adds 1 for a round that left the recompute count alone. The list was
                    // compared just above, so such a round was right without a recompute.
                    cellsOnly += view.recomputeCount() == before;
                }
                // Keystrokes filter the section's list again without recomputing it.
                const int before = view.recomputeCount();
                for (const char* typed : {"2", "", " E", "m"}) {
                    // Each text replaces the one before: with the search "1" the field holds "12",
                    // then "1", "1 E" and "1m", so the list has to widen again as well as narrow.
                    view.searchField()->setText(QString::fromLatin1(search) + QString::fromLatin1(typed));
                    settle();
                    ASSERT_EQ(view.model()->items(), expected(view)) << "typed '" << typed << "'";
                }
                EXPECT_EQ(view.recomputeCount(), before);
            }
        }
    }
    // Some edits were shown by redrawing cells alone.
    EXPECT_GT(cellsOnly, 0);
}

TEST_F(CollectionUpdateTest, AShortcutThatOnlyLooksDifferentRedrawsItsOwnCell)
{
    makeLibrary();
    ShortcutCollectionView view(context(), navigation, *defaults, services);
    view.resize(900, 640);
    view.show();
    // The window's first full paint has to be over before the recorder goes in, or it would count
    // as painting outside the cell.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    const int before = view.recomputeCount();
    ShortcutItem* item = items[2];
    PaintRecorder recorder;
    view.listView()->viewport()->installEventFilter(&recorder);
    // A new icon arrives, as in an icon round.
    item->setIconTopHex(QStringLiteral("#123456"));
    // Two writes and one save: both colours should reach the screen without a recompute.
    item->setIconBottomHex(QStringLiteral("#654321"));
    context().save();
    settle();
    view.listView()->viewport()->removeEventFilter(&recorder);
    EXPECT_EQ(view.recomputeCount(), before);
    // The cell's rectangle and the recorded regions are both in viewport coordinates, so they can
    // be subtracted directly.
    const QRegion cell(view.listView()->visualRect(view.indexOf(item)));
    // Without this the loop below would pass when nothing was painted at all.
    ASSERT_FALSE(recorder.regions.isEmpty());
    for (const QRegion& painted : recorder.regions)
        EXPECT_TRUE((painted - cell).isEmpty()) << "painted outside the changed cell";

    // Favouriting moves nothing in All Shortcuts either; in Favorites it does.
    item->setIsFavorite(true);
    context().save();
    settle();
    EXPECT_EQ(view.recomputeCount(), before);
    navigation.setSection(LibrarySection::favorites());
    settle();
    // Read after the section switch has settled, so the switch's own recompute isn't counted
    // against the edit.
    const int inFavorites = view.recomputeCount();
    item->setIsFavorite(false);
    context().save();
    settle();
    EXPECT_EQ(view.recomputeCount(), inFavorites + 1);
    EXPECT_FALSE(view.model()->items().contains(item));
}

// A sync writes every shortcut: what no cell draws redraws nothing, and many written shortcuts
// redraw only the cells on screen, in one rectangle, never the widgets behind the cells.
TEST_F(CollectionUpdateTest, WritesRedrawOnlyTheDrawnCellsOnScreen)
{
    for (int i = 0; i < 300; ++i) {
        ShortcutItem* item = addItem(QStringLiteral("Item %1").arg(i));
        item->setLibraryOrder(i);
        items << item;
    }
    context().save();
    // One kind of write and whether it should redraw anything in that view mode. The range is half
    // open: 200 and 300 write items 200 to 299.
    struct Case {
        ViewMode mode;
        const char* what;
        std::function<void(ShortcutItem&, int)> write;
        int first, last; // the shortcuts written, by library order
        bool redraws;
    };
    const QDateTime seen = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    const QList<Case> cases{
        {ViewMode::grid, "last seen", [&](ShortcutItem& s, int) { s.setLastSeenAt(seen); }, 0, 300, false},
        {ViewMode::list, "run count", [](ShortcutItem& s, int i) { s.setRunCount(i + 1); }, 0, 300, false},
        {ViewMode::grid, "subtitle", [](ShortcutItem& s, int i) { s.setSubtitle(QStringLiteral("Sub %1").arg(i)); }, 0, 300, false},
        {ViewMode::list, "subtitle", [](ShortcutItem& s, int i) { s.setSubtitle(QStringLiteral("Sub %1").arg(i)); }, 0, 300, true},
        {ViewMode::grid, "names off screen", [](ShortcutItem& s, int i) { s.setName(QStringLiteral("Item %1 b").arg(i)); }, 200, 300, false},
        {ViewMode::grid, "every name", [](ShortcutItem& s, int i) { s.setName(QStringLiteral("Item %1 c").arg(i)); }, 0, 300, true},
        {ViewMode::list, "every icon", [](ShortcutItem& s, int) { s.setIconTopHex(QStringLiteral("#102030")); }, 0, 300, true},
    };
    // The cases share one store, so what one writes is still there for the next. Each gets a new
    // view, built after its mode is set and settled before the recorders are installed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences::setViewMode(*defaults, c.mode);
        ShortcutCollectionView view(context(), navigation, *defaults, services);
        view.resize(900, 640);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
        QWidget* viewport = view.listView()->viewport();
        // One recorder for each layer: the viewport that holds the cells, the whole column, and
        // the item view between them.
        PaintRecorder cells, column, frame;
        viewport->installEventFilter(&cells);
        view.installEventFilter(&column);
        view.listView()->installEventFilter(&frame);
        for (int i = c.first; i < c.last; ++i)
            c.write(*items[i], i);
        context().save();
        settle();
        viewport->removeEventFilter(&cells);
        EXPECT_TRUE(frame.regions.isEmpty()) << "the item view behind the cells was drawn again";
        // The column may paint elsewhere, so only painting that overlaps the list counts.
        for (const QRegion& painted : column.regions)
            EXPECT_FALSE(painted.intersects(view.listView()->geometry())) << "the column behind the cells was drawn again";
        if (!c.redraws) {
            EXPECT_TRUE(cells.regions.isEmpty()) << "cells were drawn again";
            continue;
        }
        QRegion onScreen;
        // Rows scrolled out of sight contribute nothing once their rectangles are cut to the
        // viewport. What remains is the area of the cells a user can see.
        for (int row = 0; row < view.model()->rowCount(); ++row)
            onScreen |= view.listView()->visualRect(view.model()->index(row)) & viewport->rect();
        // All the writes must come out as one paint event with one rectangle. That rectangle may
        // fill the gaps between cells, so it is held to the cells' bounding box on the outside and
        // must cover every visible cell on the inside.
        ASSERT_EQ(cells.regions.size(), 1);
        EXPECT_EQ(cells.regions[0].rectCount(), 1);
        EXPECT_TRUE((cells.regions[0] - onScreen.boundingRect()).isEmpty());
        EXPECT_TRUE((onScreen - cells.regions[0]).isEmpty());
    }
}

namespace {

// Counts the scroll bars the style draws.
class CountingStyle : public QProxyStyle {
public:
    // Wraps a fresh style of the application's kind, because a proxy style takes ownership of the
    // style it is given and must not get the application's own.
    CountingStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
    }
    int scrollBars = 0;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override
    {
        // The style's drawing functions are const, so the counter is reached through a cast.
        if (control == CC_ScrollBar)
            ++const_cast<CountingStyle*>(this)->scrollBars;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

// Whether two pictures differ by more than rounding in any channel.
bool differs(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return true;
    // One common format, so that differences in how the two images store their pixels don't count.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // A channel may be off by up to 2: 100 against 102 is the same picture, 100 against
            // 103 is not.
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2
                || std::abs(qAlpha(p) - qAlpha(q)) > 2)
                return true;
        }
    return false;
}

// A scroll bar of the stock kind set as `bar` is, drawn alone.
QImage plainDrawing(const QScrollBar& bar)
{
    // Gives the reference picture for a scroll bar that saves on drawing. It uses the same style
    // object, so with a counting style this drawing is counted too and the caller has to put the
    // count back.
    QScrollBar plain(bar.orientation());
    plain.setStyle(bar.style());
    // The range goes in before the value, since a scroll bar clamps its value to the range it has
    // at that moment.
    plain.setRange(bar.minimum(), bar.maximum());
    plain.setPageStep(bar.pageStep());
    plain.setValue(bar.value());
    plain.resize(bar.size());
    return plain.grab().toImage();
}

} // namespace

// Compares the number of style draws with the number of visible changes. Too many draws means
// wasted work, and a skipped draw that was needed shows up as a difference from the plain bar.
TEST_F(CollectionUpdateTest, ASyncAddingShortcutsDrawsTheScrollBarOnlyWhenItsPixelsChange)
{
    for (int i = 0; i < 600; ++i)
        addItem(QStringLiteral("Item %1").arg(i))->setLibraryOrder(i);
    context().save();
    ShortcutCollectionView view(context(), navigation, *defaults, services);
    QScrollBar* bar = view.listView()->verticalScrollBar();
    CountingStyle style;
    bar->setStyle(&style);
    view.resize(900, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    ASSERT_GT(bar->maximum(), 0);
    // Slices of a sync, each adding a few shortcuts: the range grows every time while the
    // handle, at its smallest, stays where it is.
    int changedPictures = 0;
    // The first picture is taken before the baseline count, so its own drawing is left out.
    QImage shown = bar->grab().toImage();
    const int drawsBefore = style.scrollBars;
    for (int slice = 0; slice < 20; ++slice) {
        const int range = bar->maximum();
        // Orders continue after the first 600, so new shortcuts go to the end: slice 2, i 3 gets
        // 623.
        for (int i = 0; i < 10; ++i)
            addItem(QStringLiteral("New %1 %2").arg(slice).arg(i))->setLibraryOrder(600 + slice * 10 + i);
        context().save();
        settle();
        EXPECT_GT(bar->maximum(), range);
        // Taken after settling, so it holds the draws the change itself caused. Both the grab and
        // the reference bar may draw through the counting style, hence a reset after each.
        const int drawsBeforeGrab = style.scrollBars;
        const QImage now = bar->grab().toImage();
        style.scrollBars = drawsBeforeGrab; // the grab's own drawing
        EXPECT_FALSE(differs(now, plainDrawing(*bar))) << "slice " << slice;
        style.scrollBars = drawsBeforeGrab;
        if (differs(now, shown))
            ++changedPictures;
        // Each slice is compared with the one before it, not with the first picture, so slow
        // movement of the handle is counted at every visible step.
        shown = now;
    }
    EXPECT_EQ(style.scrollBars - drawsBefore, changedPictures) << "the style drew the scroll bar again for the same pixels";

    // A drag of the handle draws the bar as it goes, and it ends drawn where it was left.
    QStyleOptionSlider option;
    // The bar's own function for filling this option is protected, so the fields are copied by
    // hand. The style needs them to work out where the handle is.
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QPoint handle =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, handle);
    QTest::mouseMove(bar, handle + QPoint(0, 200));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, handle + QPoint(0, 200));
    // Moves the pointer off the bar, so that no hover look sets it apart from the plain bar, which
    // the mouse never touched.
    QTest::mouseMove(&view, QPoint(10, 10));
    settle();
    EXPECT_GT(bar->value(), 0);
    EXPECT_FALSE(differs(bar->grab().toImage(), plainDrawing(*bar)));
}

// Holds the kept search texts to the plain search over a set of awkward strings, before and after
// writes, renames and deletions.
TEST_F(CollectionUpdateTest, SearchTextsAnswerAsTheSearchDoesAndFollowTheirRecords)
{
    makeLibrary();
    items[0]->setNotes(QStringLiteral("Stra\u00DFe und \u0130stanbul"));
    items[1]->setName(QStringLiteral("\u00C9t\u00E9 MILK"));
    items[2]->setNativeFolderName(QStringLiteral("Caf\u00E9"));
    // Ends in a capital sigma, whose lower case has a special form at the end of a word. The query
    // is spelled with that form.
    items[6]->setName(QStringLiteral("\u039B\u039F\u0393\u039F\u03A3"));
    // Texts of one shortcut are searched one by one: no match runs from the name into the notes.
    items[7]->setName(QStringLiteral("Tail"));
    items[7]->setNotes(QStringLiteral("head"));
    // A character that could pass for a separator between joined texts. Searching for it must find
    // just what the plain search finds, not every shortcut with more than one text.
    items[8]->setName(QStringLiteral("odd\uFFFFname"));
    SearchTexts texts(context());
    // "ilhe" would match only if "Tail" and "head" were run together, while "tail" must still be
    // found in the name.
    const QStringList queries{"item 1", "milk", "\u00E9t\u00E9", "stra\u00DFe", "i\u0307stanbul", "t1", "native 2", "caf\u00E9", "zzz", "e",
                              "\u03BB\u03BF\u03B3\u03BF\u03C2", "ilhe", "tail", "d\uFFFFn", "\uFFFF"};
    // One list searched again and again, as the column's keystrokes do, and a fresh copy of it.
    QList<ShortcutItem*> shown = items;
    // Works on `shown` by reference, so a shortcut taken out of it later is left out of both
    // answers.
    const auto check = [&](const char* when) {
        for (const QString& query : queries) {
            QList<ShortcutItem*> expected;
            for (ShortcutItem* item : shown)
                if (SectionContents::matchesSearch(*item, query))
                    expected << item;
            // Built from iterators because a plain QList copy would share its storage. This one
            // has equal contents at another address, so an answer remembered for the first list
            // can't be taken by address.
            const QList<ShortcutItem*> copy(shown.cbegin(), shown.cend());
            EXPECT_EQ(texts.filter(shown, query), expected) << when << " '" << query.toStdString() << "'";
            EXPECT_EQ(texts.filter(copy, query), expected) << when << " '" << query.toStdString() << "', a copy";
        }
    };
    check("first");
    // Written shortcuts and renamed tags are read again.
    items[3]->setName(QStringLiteral("Now milk"));
    // Item 4 has an even number and so no tag; "t1" can now find it through its notes.
    items[4]->setNotes(QStringLiteral("t1 in the notes"));
    items[5]->addTag(tags[1]);
    // The shortcuts carrying this tag are not written themselves, so their texts have to follow
    // the tag's rename. "zzz" starts to match here.
    tags[0]->setName(QStringLiteral("Zzz"));
    check("after edits");
    context().remove(tags[1]);
    context().remove(items[6]);
    // The deleted shortcut has to leave the list before the check, which reads every record in it.
    shown.removeOne(items[6]);
    check("after deletes");
}

// Makes three hundred small changes and compares the kept order with a sort by name after each.
// The count of full sorts shows that the order was maintained and not rebuilt.
TEST_F(CollectionUpdateTest, TheKeptNameOrderSortsAsTheNamesDoThroughRenamesInsertsAndRemovals)
{
    makeLibrary();
    // Names that collate equal (case, composed and decomposed), digit runs and accents.
    const QStringList names{"Item 2", "item 2", "Item 10", "\u00C9t\u00E9", "E\u0301te\u0301", "Zebra", "apple", "Apple", "", "Item 2b"};
    NameOrder& order = NameOrder::of(context());
    EXPECT_EQ(&NameOrder::of(context()), &order); // every window sorts with the store's one order
    const auto check = [&](const QList<ShortcutItem*>& subset, int round) {
        // A failed assertion leaves only this lambda, so the rounds go on and can report further
        // failures.
        for (bool ascending : {true, false})
            ASSERT_EQ(ShortcutSort::sortByKeys(subset, order.places(subset), ascending),
                      ShortcutSort(ShortcutSort::name).sort(subset, ascending))
                << "round " << round << (ascending ? " ascending" : " descending");
    };
    QList<ShortcutItem*> live = items;
    check(live, -1);
    // The check above has already caused whatever first sort is needed, so the baseline is read
    // after it.
    const int sortsAtFirst = order.fullSorts();
    for (int round = 0; round < 300; ++round) {
        // One draw in five adds, one removes and three rename. The names repeat, so many renames
        // land among names that collate equal, where a wrong tie break would show.
        switch (pick(5)) {
        case 0:
            live << addItem(names[pick(int(names.size()))]);
            break;
        case 1:
            // Keeps at least two shortcuts, so there is still something to order and `pick` never
            // gets an empty list.
            if (live.size() > 2)
                context().remove(live.takeAt(pick(int(live.size()))));
            break;
        default:
            live[pick(int(live.size()))]->setName(names[pick(int(names.size()))]);
            break;
        }
        // Some rounds sort only a section's share of the library.
        QList<ShortcutItem*> subset;
        // Every third round takes each shortcut by the toss of a coin, and the others take them
        // all. A change to one that is left out must still be right when a later round asks for
        // it.
        for (ShortcutItem* item : std::as_const(live))
            if (round % 3 || pick(2))
                subset << item;
        check(subset, round);
    }
    // One change at a time moves single names; nothing was sorted whole again.
    EXPECT_EQ(order.fullSorts(), sortsAtFirst);
}

// Compares sorting by kept keys with sorting by the records after every edit, for all sort keys,
// both directions and five sections, and checks how many shortcuts had their keys read again.
TEST_F(CollectionUpdateTest, TheKeptSortKeysOrderAsTheRecordsDoThroughEveryEdit)
{
    makeLibrary();
    // Few distinct values, so every key ties; library-order ties are decided by names, some of
    // them equal only once made canonical (composed and decomposed), some equal when collated.
    const QStringList names{"Item 2", "item 2", "\u00C9t\u00E9", "E\u0301te\u0301", "Zebra", "apple", ""};
    const auto at = [](int seconds) { return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC); };
    // Leaves out the date about one time in three, so missing dates are sorted among present ones
    // and tie with each other.
    const auto maybeAt = [&](int seconds) { return pick(3) ? std::optional(at(seconds)) : std::nullopt; };
    // Each writes one property a sort or the missing section reads; a key that is not dropped
    // when its property is written sorts the shortcut where it was.
    const std::vector<std::pair<const char*, std::function<void(ShortcutItem&)>>> edits{
        {"rename", [&](ShortcutItem& i) { i.setName(names[pick(int(names.size()))]); }},
        {"library order", [&](ShortcutItem& i) { i.setLibraryOrder(pick(6)); }},
        {"created", [&](ShortcutItem& i) { i.setNativeCreatedAt(maybeAt(pick(4))); }},
        {"first seen", [&](ShortcutItem& i) { i.setFirstSeenAt(at(pick(4))); }},
        {"modified", [&](ShortcutItem& i) { i.setNativeModifiedAt(maybeAt(pick(4))); }},
        {"last changed", [&](ShortcutItem& i) { i.setLastChangedAt(at(pick(4))); }},
        {"last run", [&](ShortcutItem& i) { i.setLastRunAt(maybeAt(pick(4))); }},
        {"action count", [&](ShortcutItem& i) { i.setActionCount(pick(4)); }},
        {"run count", [&](ShortcutItem& i) { i.setRunCount(pick(4)); }},
        {"missing", [&](ShortcutItem& i) { i.setIsMissing(!i.isMissing()); }},
    };
    SortKeys& kept = SortKeys::of(context());
    EXPECT_EQ(&SortKeys::of(context()), &kept); // every window sorts with the store's one set
    const QList<LibrarySection> sections{LibrarySection::all(), LibrarySection::recent(), LibrarySection::missing(),
                                         LibrarySection::unfiled(), LibrarySection::folder(folders[0]->uuid())};
    QList<ShortcutItem*> live = items;
    const auto check = [&](const std::string& what) {
        for (ShortcutSort key : ShortcutSort::allCases())
            for (bool ascending : {true, false}) {
                ASSERT_EQ(kept.sort(live, key, ascending), key.sort(live, ascending))
                    << what << ", " << key.rawValue().toStdString() << (ascending ? " ascending" : " descending");
                // Each section's members and order (the recent section has its own) as read from the records.
                for (const LibrarySection& section : sections) {
                    SectionInputs in = SectionInputs::fetch(context(), section);
                    in.sortKey = key;
                    in.sortAscending = ascending;
                    const QList<ShortcutItem*> fromRecords = SectionContents::visibleItems(in);
                    // The same inputs are used twice: first without kept keys, so the records are
                    // read, then with them. Setting this any earlier would compare the cache with
                    // itself.
                    in.sortKeys = &kept;
                    ASSERT_EQ(SectionContents::visibleItems(in), fromRecords)
                        << what << ", section " << int(section.kind()) << ", " << key.rawValue().toStdString()
                        << (ascending ? " ascending" : " descending");
                }
            }
    };
    check("first");
    for (int round = 0; round < 400; ++round) {
        // Draws 0 to 9 pick an edit, 10 adds a shortcut and 11 deletes one.
        const int choice = pick(int(edits.size()) + 2);
        std::string what;
        int written = 0; // shortcuts whose keys must be read again
        if (choice == int(edits.size())) {
            ShortcutItem* added = addItem(QStringLiteral("Added %1").arg(round));
            added->setName(names[pick(int(names.size()))]);
            added->setLibraryOrder(pick(6));
            added->setLastRunAt(maybeAt(pick(4)));
            live << added;
            what = "added";
            written = 1;
        } else if (choice == int(edits.size()) + 1) {
            // Skips the round before anything is written, so the list never falls below two.
            if (live.size() < 3)
                continue;
            context().remove(live.takeAt(pick(int(live.size()))));
            what = "deleted";
        } else {
            ShortcutItem& item = *live[pick(int(live.size()))];
            edits[size_t(choice)].second(item);
            what = edits[size_t(choice)].first;
            // Relies on the rename being the first edit in the list. The other edits count as one
            // read even when the random value equals the old one.
            written = choice == 0 ? 0 : 1; // a rename leaves every key but the name standing
        }
        // About half the rounds go unsaved, so the kept keys must follow a write at once and not
        // wait for a save.
        if (pick(2))
            context().save();
        // Read before the check, because the check's first sort is what fetches the dropped keys.
        // Its many further sorts must add no reads.
        const int reads = kept.reads();
        check("round " + std::to_string(round) + ", " + what);
        // A change to one shortcut read that shortcut's keys again and no other's.
        ASSERT_EQ(kept.reads() - reads, written) << "round " << round << ", " << what;
    }
}

// Both views share the navigation and defaults, so they want the same list and can be served by
// one.
TEST_F(CollectionUpdateTest, TwoWindowsOfOneStoreMakeTheirSectionListOncePerChange)
{
    makeLibrary();
    ShortcutCollectionView first(context(), navigation, *defaults, services);
    ShortcutCollectionView second(context(), navigation, *defaults, services);
    settle();
    SectionLists& lists = SectionLists::of(context());
    for (int round = 0; round < 20; ++round) {
        const int made = lists.made();
        const int recomputes = first.recomputeCount() + second.recomputeCount();
        items[pick(int(items.size()))]->setLibraryOrder(pick(60)); // moves it in All Shortcuts
        context().save();
        settle();
        ASSERT_EQ(first.model()->items(), expected(first)) << "round " << round;
        ASSERT_EQ(second.model()->items(), expected(second)) << "round " << round;
        // Both recomputed; the list was fetched and ordered once for the two.
        EXPECT_EQ(first.recomputeCount() + second.recomputeCount(), recomputes + 2);
        EXPECT_EQ(lists.made(), made + 1) << "round " << round;
    }
    // Another order in one window's turn is made for it, not taken from the other's.
    Preferences::setSortKey(*defaults, ShortcutSort::name);
    // The views read the same defaults, so both turn to name order here, and a list kept under the
    // old order would fail the comparison.
    settle();
    EXPECT_EQ(first.model()->items(), expected(first));
    EXPECT_EQ(second.model()->items(), expected(second));
}
