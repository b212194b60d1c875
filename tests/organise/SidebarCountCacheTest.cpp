/*
 * Tests a count cache that counts again only the shortcuts that changed, against
 * SidebarCounts::compute, which counts everything from its inputs. A library of folders, tags,
 * shortcuts and smart lists is edited, often at random, and afterwards both results must agree.
 * Counters on the cache tell how much work was done: full counts, single recounts and builds of
 * the groups. Later tests set a small slice size, so that many changes are spread over turns of
 * the event loop, and put one or two sidebar views on the cache that their context shares.
 */
#include "OrganiseFixture.h"

#include "organise/SectionBinding.h"
#include "organise/SidebarCountCache.h"
#include "organise/SidebarView.h"

#include <QApplication>
#include <QTimeZone>

#include <random>

namespace {

// The counts as text, so a difference reads in the failure message.
QString describe(const SidebarCounts& c)
{
    QStringList parts{QStringLiteral("all %1 favorites %2 recent %3 unfiled %4 untagged %5 missing %6")
                          .arg(c.all).arg(c.favorites).arg(c.recent).arg(c.unfiled).arg(c.untagged).arg(c.missing)};
    QStringList folders, tags, native, lists;
    for (auto it = c.folders.begin(); it != c.folders.end(); ++it)
        folders << it.key()->name() + u'=' + QString::number(it.value());
    for (auto it = c.tags.begin(); it != c.tags.end(); ++it)
        tags << it.key()->name() + u'=' + QString::number(it.value());
    for (auto it = c.nativeFolders.begin(); it != c.nativeFolders.end(); ++it)
        native << it.key() + u'=' + QString::number(it.value());
    for (qsizetype n : c.smartLists)
        lists << QString::number(n);
    // Folders and tags are keyed by pointer, so their iteration order says nothing and must not
    // make equal counts look different. The shown native names and the list counts stay unsorted,
    // because there the order is part of the result.
    for (QStringList* l : {&folders, &tags, &native})
        l->sort();
    parts << QStringLiteral("folders ") + folders.join(u' ') << QStringLiteral("tags ") + tags.join(u' ')
          << QStringLiteral("native ") + native.join(u' ') << QStringLiteral("shown ") + c.nativeFolderNames.join(u'|')
          << QStringLiteral("lists ") + lists.join(u' ');
    return parts.join(u'\n');
}

class SidebarCountCacheTest : public OrganiseFixture {
protected:
    // A fixed moment, so that rules about days give the same answer whenever the tests run.
    const QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(12, 0), QTimeZone::utc());
    // A fixed seed repeats the same draws from run to run, which makes a failing round
    // reproducible.
    std::mt19937 random{20260314};
    // Records removed by edit() stay in these lists, so the indexes keep their meaning; anyOf
    // picks only from the live ones.
    QList<ShortcutItem*> items;
    QList<LibraryFolder*> folders;
    QList<Tag*> tags;

    SidebarInputs inputs() const
    {
        SidebarInputs in = SidebarInputs::fetch(ctx);
        // Replaces the moment the fetch filled in, so that cache and full count judge dates alike.
        in.now = now;
        return in;
    }
    // Gives 0 to size - 1. The size must be at least 1, which is why anyOf tests for an empty list
    // first.
    int pick(int size) { return std::uniform_int_distribution<int>(0, size - 1)(random); }
    template <class T> T* anyOf(const QList<T*>& list)
    {
        QList<T*> live;
        for (T* t : list)
            if (!t->isDeleted())
                live << t;
        return live.isEmpty() ? nullptr : live[pick(int(live.size()))];
    }

    void makeLibrary()
    {
        for (int r = 0; r < 3; ++r) {
            LibraryFolder* parent = nullptr;
            // Each pass hangs the new folder under the last, giving three chains of three:
            // folders[0] is F0.0 with two below it, and folders[3] starts the second chain.
            for (int d = 0; d < 3; ++d)
                folders << (parent = folder(QStringLiteral("F%1.%2").arg(r).arg(d), parent));
            Tag* tagParent = nullptr;
            for (int d = 0; d < 3; ++d)
                tags << (tagParent = tag(QStringLiteral("T%1.%2").arg(r).arg(d), tagParent));
        }
        for (int i = 0; i < 60; ++i)
            addItem();
        // Lists reading text, folder and tag subtrees, flags and dates, matching all or any.
        const auto rule = [](SmartRule::Field field) {
            SmartRule r;
            r.field = field;
            return r;
        };
        SmartRule text = rule(SmartRule::Field::name);
        text.text = QStringLiteral("3");
        SmartRule inFolder = rule(SmartRule::Field::folder);
        inFolder.referenceUUID = folders[0]->uuid();
        SmartRule hasTag = rule(SmartRule::Field::tag);
        // tags[3] is T1.0, the top of the second chain, so the rule reaches T1.1 and T1.2 as well.
        hasTag.referenceUUID = tags[3]->uuid();
        SmartRule ran = rule(SmartRule::Field::lastRun);
        ran.days = 10;
        SmartRule favorite = rule(SmartRule::Field::favorite);
        SmartRule runs = rule(SmartRule::Field::runCount);
        runs.numberOp = SmartRule::NumberOp::greaterThan;
        runs.number = 2;
        SmartRule notes = rule(SmartRule::Field::notes);
        notes.text = QStringLiteral("milk");
        SmartRule red = rule(SmartRule::Field::color);
        red.text = QStringLiteral("red");
        red.boolValue = false;
        SmartRuleSet all, any, missing, read;
        all.rules = {text, inFolder};
        any.matchAll = false;
        any.rules = {hasTag, ran, favorite};
        missing.includeMissing = true;
        missing.rules = {rule(SmartRule::Field::missing)};
        // None of the other three lists reads these properties, so case 12 of edit() can change
        // only this list's count.
        read.rules = {runs, notes, red};
        smartList("All", all, 0);
        smartList("Any", any, 1);
        smartList("Missing", missing, 2);
        smartList("Read", read, 3);
    }
    ShortcutItem* addItem()
    {
        // Numbered by the list's length, which only grows, so no two shortcuts made here get the
        // same number.
        ShortcutItem* i = item(QStringLiteral("Item %1").arg(items.size()));
        i->setNativeFolderName(QStringLiteral("Native %1").arg(pick(4)));
        // pick(3) is nonzero for two draws in three; the rest stay unfiled. Further down, about
        // half stay untagged.
        if (pick(3))
            i->setFolder(folders[pick(int(folders.size()))]);
        if (pick(2))
            i->addTag(tags[pick(int(tags.size()))]);
        items << i;
        return i;
    }

    // Every live shortcut written with the values it holds, as a sync writes them; with `renameOne`
    // one of them also gets a new name on the way.
    void rewriteAll(bool renameOne)
    {
        ShortcutItem* renamed = renameOne ? anyOf(items) : nullptr;
        for (ShortcutItem* i : items) {
            if (i->isDeleted())
                continue;
            // Writing the held value still goes through the setter, which is the point: the cache
            // has to cope with writes that change nothing.
            i->setName(i == renamed ? QStringLiteral("Synced %1").arg(pick(50)) : i->name());
            i->setIsMissing(i->isMissing());
            i->setNativeFolderName(i->nativeFolderName());
            i->setColorHex(i->colorHex());
            i->setRunCount(i->runCount());
            i->setLastSeenAt(now);
        }
    }

    // One edit of one shortcut; true when it touched a folder or tag instead.
    bool edit()
    {
        ShortcutItem* i = anyOf(items);
        // Sixteen draws for cases 0 to 13, so 14 and 15 fall to the default, and about two edits
        // in sixteen add or remove a tag. The shortcut is null once all are gone, so the cases
        // that use it check it first.
        switch (pick(16)) {
        case 0:
            if (Tag* t = anyOf(tags); i && t)
                i->addTag(t);
            return false;
        case 1:
            if (i && i->tags() && !i->tags()->isEmpty())
                i->removeTag(i->tags()->first());
            return false;
        case 2:
            if (i)
                i->setFolder(pick(4) ? anyOf(folders) : nullptr);
            return false;
        case 3:
            if (i)
                i->setName(QStringLiteral("Renamed %1").arg(pick(50)));
            return false;
        case 4:
            if (i)
                i->setIsFavorite(!i->isFavorite());
            return false;
        case 5:
            if (i)
                ctx.remove(i);
            return false;
        case 6:
            addItem();
            return false;
        case 7:
            if (i)
                i->setIsMissing(!i->isMissing());
            return false;
        case 8:
            // 0 to 19 days back, on both sides of the 10 days that the Any list asks for.
            if (i)
                i->setLastRunAt(pick(2) ? std::optional(now.addDays(-pick(20))) : std::nullopt);
            return false;
        case 9:
            if (i) {
                // Composed and decomposed spellings are one folder, shown as first met.
                const QStringList names{QStringLiteral("Native 1"), QStringLiteral("Native 2"), QString(),
                                        QStringLiteral("Caf\u00E9"), QStringLiteral("Cafe\u0301")};
                i->setNativeFolderName(names[pick(int(names.size()))]);
            }
            return false;
        case 12: // what only the rules read
            if (i) {
                i->setRunCount(pick(5));
                i->setNotes(pick(2) ? QStringLiteral("Buy milk") : QString());
                i->setColorHex(pick(2) ? QStringLiteral("#FF3B30") : QStringLiteral("#34C759"));
            }
            return false;
        case 13: // a sync writes every shortcut, mostly with what it already holds
            rewriteAll(pick(4) == 0);
            return false;
        case 11: // names, colours and list symbols only show
            if (LibraryFolder* f = anyOf(folders))
                f->setName(QStringLiteral("Folder %1").arg(pick(9)));
            if (Tag* t = anyOf(tags))
                t->setColorHex(QStringLiteral("#00FF00"));
            // first() needs at least one list; makeLibrary() has made four and no edit removes
            // any.
            ctx.fetch<SmartList>().first()->setSymbolName(QStringLiteral("star"));
            return false;
        case 10: // a folder moves elsewhere in the tree
            if (LibraryFolder* f = anyOf(folders))
                f->move(pick(3) ? anyOf(folders) : nullptr);
            // Returned even if the move changed nothing, so the caller can take true only as a
            // possible change of the tree.
            return true;
        default: // a tag goes, or a new one comes
            if (pick(2)) {
                if (Tag* t = anyOf(tags))
                    ctx.remove(t);
            } else {
                tags << tag(QStringLiteral("New %1").arg(tags.size()), anyOf(tags));
            }
            return true;
        }
    }
};

TEST_F(SidebarCountCacheTest, CountsByWhatChangedEqualAFullRecountAfterRandomEdits)
{
    makeLibrary();
    SidebarCountCache cache(ctx);
    // The first call has nothing to build on and counts everything; that is the 1 in the last
    // check of this test.
    ASSERT_EQ(describe(cache.counts(inputs())), describe(SidebarCounts::compute(inputs())));
    int structural = 0;
    for (int round = 0; round < 400; ++round) {
        const int before = cache.fullCounts();
        bool touchedTree = false;
        // One to three edits. edit() stands to the left of the || so that it runs each time; the
        // other way round, a flag already true would skip the remaining edits.
        for (int e = 1 + pick(3); e > 0; --e)
            touchedTree = edit() || touchedTree;
        const SidebarInputs in = inputs();
        const SidebarCounts counted = cache.counts(in);
        ASSERT_EQ(describe(counted), describe(SidebarCounts::compute(in))) << "round " << round;
        // The text shows names, and edits can give two folders the same name; this compares the
        // counts themselves.
        EXPECT_TRUE(counted == SidebarCounts::compute(in)) << "round " << round;
        // Only a folder or tag change counts everything again.
        if (touchedTree)
            ++structural;
        else
            EXPECT_EQ(cache.fullCounts(), before) << "round " << round;
    }
    EXPECT_GT(structural, 0);
    // An upper bound, as a round marked structural may have left the tree as it was; the 1 is the
    // first count.
    EXPECT_LE(cache.fullCounts(), structural + 1);
}

TEST_F(SidebarCountCacheTest, ListsAndTheClockCountEverythingAgain)
{
    makeLibrary();
    SidebarCountCache cache(ctx);
    SidebarInputs in = inputs();
    cache.counts(in);
    EXPECT_EQ(cache.fullCounts(), 1);
    items[0]->setIsFavorite(!items[0]->isFavorite());
    cache.counts(inputs());
    EXPECT_EQ(cache.fullCounts(), 1);

    // Another moment: the date rules are read anew.
    items[1]->setLastRunAt(now.addDays(-9));
    in = inputs();
    // Nine days ago at the old moment is eleven at this one, past the 10 days of the Any list, so
    // that rule's answer for the shortcut turns with the clock alone.
    in.now = now.addDays(2);
    EXPECT_EQ(describe(cache.counts(in)), describe(SidebarCounts::compute(in)));
    EXPECT_EQ(cache.fullCounts(), 2);

    // A list's rules changed.
    SmartList* list = ctx.fetch<SmartList>().first();
    SmartRuleSet rules = list->rules();
    rules.matchAll = !rules.matchAll;
    list->setRules(rules);
    // inputs() also puts the clock back by two days. Both causes fall into one call and cost one
    // full count, from 2 to 3.
    EXPECT_EQ(describe(cache.counts(inputs())), describe(SidebarCounts::compute(inputs())));
    EXPECT_EQ(cache.fullCounts(), 3);
}

TEST_F(SidebarCountCacheTest, WritesOfUnchangedValuesCountNothingAgain)
{
    makeLibrary();
    SidebarCountCache cache(ctx);
    cache.counts(inputs());
    // recounts() grows by the shortcuts counted singly, so a difference of 0 shows that none was
    // counted again.
    const qsizetype recounts = cache.recounts();
    rewriteAll(false);
    EXPECT_EQ(describe(cache.counts(inputs())), describe(SidebarCounts::compute(inputs())));
    EXPECT_EQ(cache.fullCounts(), 1);
    EXPECT_EQ(cache.recounts(), recounts);

    // A property nothing counts (when it was last seen) notes nothing either; one real change is
    // the one shortcut counted again.
    items[2]->setLastSeenAt(now.addDays(-1));
    items[3]->setRunCount(items[3]->runCount() + 7);
    EXPECT_EQ(describe(cache.counts(inputs())), describe(SidebarCounts::compute(inputs())));
    EXPECT_EQ(cache.fullCounts(), 1);
    EXPECT_EQ(cache.recounts(), recounts + 1);
}

TEST_F(SidebarCountCacheTest, InputsWithoutShortcutsCountAlikeTheCacheListingThemWhenItCountsAll)
{
    makeLibrary();
    SidebarCountCache cache(ctx);
    const auto withoutShortcuts = [&] {
        // The false leaves the shortcuts out of the fetch; the cache then has to list them itself
        // when it counts everything.
        SidebarInputs in = SidebarInputs::fetch(ctx, false);
        in.now = now;
        return in;
    };
    ASSERT_TRUE(withoutShortcuts().shortcuts.isEmpty());
    for (int round = 0; round < 30; ++round) {
        edit();
        // True for rounds 3, 10, 17 and 24: four full counts on top of the first, so at least five
        // by the end.
        if (round % 7 == 3) // the tree changed: everything is counted again
            folder(QStringLiteral("Added %1").arg(round), anyOf(folders));
        // The full count is given inputs with shortcuts, since it has only those to count.
        ASSERT_EQ(describe(cache.counts(withoutShortcuts())), describe(SidebarCounts::compute(inputs()))) << "round " << round;
    }
    EXPECT_GT(cache.fullCounts(), 3);
    EXPECT_GT(cache.recounts(), 0);
}

TEST_F(SidebarCountCacheTest, ManyChangesAreCountedASliceAtATimeShowingTheLastCompleteCounts)
{
    makeLibrary();
    SidebarCountCache cache(ctx);
    // At most seven changed shortcuts are counted in one go, so a rename of about 60 takes
    // several.
    cache.setSliceSize(7);
    SidebarCounts complete = cache.counts(inputs());
    int sliced = 0;
    for (int round = 0; round < 80; ++round) {
        for (int e = 1 + pick(3); e > 0; --e)
            edit();
        if (pick(3) == 0) // a sync renamed every shortcut
            for (ShortcutItem* i : items)
                if (!i->isDeleted())
                    i->setName(QStringLiteral("Item %1 of %2").arg(pick(40)).arg(round));
        const SidebarInputs in = inputs();
        for (int call = 0;; ++call) {
            const SidebarCounts counted = cache.counts(in);
            if (!cache.pending()) {
                // Fetched anew instead of reusing the inputs from before the loop, because a
                // shortcut may have been removed since those were made.
                ASSERT_EQ(describe(counted), describe(SidebarCounts::compute(inputs()))) << "round " << round;
                complete = counted;
                // Adds one for a round that needed more than one call; the check at the end makes
                // sure that slicing really took place.
                sliced += call > 0;
                break;
            }
            // Until the last slice, what was complete before the changes.
            ASSERT_EQ(describe(counted), describe(complete)) << "round " << round << " call " << call;
            // A shortcut removed between slices is taken back at once, never read again.
            if (call == 0 && pick(4) == 0)
                if (ShortcutItem* gone = anyOf(items))
                    ctx.remove(gone);            // A slice a turn.
            // A turn of the event loop has to pass before the cache counts its next slice; without
            // it the loop would wait for work that does not go on.
            QCoreApplication::processEvents();
        }
    }
    EXPECT_GT(sliced, 0);
}

TEST_F(SidebarCountCacheTest, TheSidebarShowsEveryNameChangedOnceItsSlicesAreCounted)
{
    makeLibrary();
    ctx.save();
    // The view uses the cache that belongs to its context, so the size is set on that one, before
    // the view exists.
    SidebarCountCache::of(ctx).setSliceSize(5);
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    const SmartList* named = ctx.fetch<SmartList>().first(); // its rules read the name
    for (ShortcutItem* i : items)
        i->setName(i->name() + QStringLiteral(" 3"));
    ctx.save();
    QApplication::processEvents();
    // One turn counts 5 of the 60 renamed shortcuts, so work must still be pending.
    EXPECT_TRUE(view.countCache().pending());
    // 60 shortcuts in slices of 5 need 12 turns; the limit of 40 keeps a count that never ends
    // from hanging the test.
    for (int turn = 0; turn < 40 && view.countCache().pending(); ++turn)
        QApplication::processEvents();
    EXPECT_FALSE(view.countCache().pending());
    const SidebarCounts expected = SidebarCounts::compute(inputs());
    EXPECT_EQ(SidebarContents::rowFor(view.groups(), LibrarySection::smartList(named->uuid()))->count, expected.smartLists.first());
}

TEST_F(SidebarCountCacheTest, TwoWindowsCountOneSliceATurnBetweenThemAndShowTheSameCounts)
{
    makeLibrary();
    ctx.save();
    SidebarCountCache& cache = SidebarCountCache::of(ctx);
    cache.setSliceSize(5);
    std::optional<LibrarySection> selected = LibrarySection::all();
    std::optional<LibrarySection> otherSelected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    SidebarView other(ctx, SectionBinding::to(otherSelected));
    for (ShortcutItem* i : items)
        i->setName(i->name() + QStringLiteral(" 4"));
    ctx.save();
    int turns = 0;
    // The first turn runs in any case, as the cache may have nothing pending before the views
    // react to the change.
    for (; turns < 40 && (turns == 0 || cache.pending()); ++turns) {
        const qsizetype before = cache.recounts();
        QApplication::processEvents();
        // 5 for both windows together: if each counted a slice of its own, a turn could reach 10.
        EXPECT_LE(cache.recounts() - before, 5) << "turn " << turns;
        EXPECT_EQ(view.groups(), other.groups()) << "turn " << turns;
    }
    EXPECT_FALSE(cache.pending());
    EXPECT_GT(turns, 2);
    // A fresh build, with the palette's highlight as the accent, must equal what the slices added
    // up to.
    EXPECT_EQ(view.groups(), SidebarContents::build(SidebarInputs::fetch(ctx), view.palette().color(QPalette::Highlight)));
}

TEST_F(SidebarCountCacheTest, TwoWindowsShowGroupsBuiltOnceForBothAfterEachChange)
{
    makeLibrary();
    ctx.save();
    std::optional<LibrarySection> selected = LibrarySection::all();
    std::optional<LibrarySection> otherSelected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    SidebarView other(ctx, SectionBinding::to(otherSelected));
    SidebarCountCache& cache = SidebarCountCache::of(ctx);
    const auto favorites = [](const SidebarView& v) { return SidebarContents::rowFor(v.groups(), LibrarySection::favorites())->count; };
    const qsizetype before = favorites(view);
    for (int change = 1; change <= 3; ++change) {
        ShortcutItem* item = nullptr;
        // Takes the last shortcut that is present and not a favorite; a missing one would not be
        // counted, and the number would stay as it was.
        for (ShortcutItem* i : items)
            if (!i->isMissing() && !i->isFavorite())
                item = i;
        ASSERT_NE(item, nullptr);
        const int builds = cache.builds();
        item->setIsFavorite(true);
        if (change == 3)
            folder(QStringLiteral("Another")); // the rows change too
        // Nothing is saved here: the views follow the change itself once the event loop turns.
        QApplication::processEvents();
        EXPECT_EQ(cache.builds(), builds + 1) << "change " << change;
        EXPECT_EQ(favorites(view), before + change);
        EXPECT_EQ(view.groups(), other.groups());
    }
    EXPECT_EQ(view.groups(), SidebarContents::build(SidebarInputs::fetch(ctx), view.palette().color(QPalette::Highlight)));
    // In a later turn (smart lists read the clock) both build once again between them.
    QApplication::processEvents();
    const int builds = cache.builds();
    view.reload();
    other.reload();
    EXPECT_EQ(cache.builds(), builds + 1);
}

TEST_F(SidebarCountCacheTest, TheSidebarRecountsOnlyTheChangedShortcut)
{
    makeLibrary();
    ctx.save();
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    const int counted = view.countCache().fullCounts();
    EXPECT_EQ(counted, 1); // the view counts through its cache
    const qsizetype favorites = SidebarContents::rowFor(view.groups(), LibrarySection::favorites())->count;
    ShortcutItem* item = nullptr;
    for (ShortcutItem* i : items)
        if (!i->isMissing() && !i->isFavorite())
            item = i;
    ASSERT_NE(item, nullptr);
    item->setIsFavorite(true);
    ctx.save();
    QApplication::processEvents();
    EXPECT_EQ(SidebarContents::rowFor(view.groups(), LibrarySection::favorites())->count, favorites + 1);
    // Unchanged, so the new favorite was counted singly and not through a full count.
    EXPECT_EQ(view.countCache().fullCounts(), counted);

    // A second window shares the counts: a change is counted once for both.
    std::optional<LibrarySection> otherSelected = LibrarySection::all();
    SidebarView other(ctx, SectionBinding::to(otherSelected));
    EXPECT_EQ(&other.countCache(), &view.countCache());
    EXPECT_EQ(other.countCache().fullCounts(), counted);
    folder("Brand New"); // a new folder counts everything again, once
    ctx.save();
    QApplication::processEvents();
    // One more and not two, although both windows show the new folder.
    EXPECT_EQ(view.countCache().fullCounts(), counted + 1);
    EXPECT_EQ(SidebarContents::rowFor(other.groups(), LibrarySection::favorites())->count, favorites + 1);
}

} // namespace
