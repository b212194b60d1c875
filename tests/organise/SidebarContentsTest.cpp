/*
 * Checks the groups and rows that the sidebar shows and, above all, the numbers beside them. Each
 * test fills the fixture's context, builds the groups from a fresh fetch and looks at the rows,
 * often by their section. Several tests compare the counts with a second road, the shortcuts that
 * the same section lists, because a number in the sidebar has to match what the section then
 * holds. The lookups return pointers into the built list, so that list has to stay alive while a
 * row or group is read.
 */
#include "OrganiseFixture.h"

#include "app/SectionContents.h"
#include "organise/SidebarContents.h"

namespace {

class SidebarContentsTest : public OrganiseFixture {
protected:
    // The tint expected for folders and tags with no usable colour of their own.
    const QColor accent = QColor("#0A84FF");

    // Fetches anew on each call, so a change made after an earlier build shows only in the next
    // one.
    QList<SidebarGroup> build() { return SidebarContents::build(SidebarInputs::fetch(ctx), accent); }

    static QStringList headers(const QList<SidebarGroup>& groups)
    {
        QStringList out;
        for (const SidebarGroup& g : groups)
            out << g.header;
        return out;
    }
    static QStringList titles(const QList<SidebarRow>& rows)
    {
        QStringList out;
        for (const SidebarRow& r : rows)
            out << r.title;
        return out;
    }
    // Returns null when there is no group of the kind, which tests use to see that a whole group
    // has gone. The pointer is into the caller's list and must not outlive it.
    static const SidebarGroup* group(const QList<SidebarGroup>& groups, SidebarGroup::Kind kind)
    {
        for (const SidebarGroup& g : groups)
            if (g.kind == kind)
                return &g;
        return nullptr;
    }
    // Gives -1 when the section has no row, which differs from a row that shows 0: in an empty
    // library Favorites is 0, while Missing from Shortcuts is -1.
    static qsizetype countOf(const QList<SidebarGroup>& groups, const LibrarySection& section)
    {
        const SidebarRow* r = SidebarContents::rowFor(groups, section);
        return r ? r->count : -1;
    }
};

TEST_F(SidebarContentsTest, EmptyLibraryShowsZeroesAndCaptions)
{
    const auto groups = build();
    // Folders and Tags stay even with nothing in them, each holding one caption, while smart lists
    // and Shortcuts-app folders get no group until there is something to list.
    EXPECT_EQ(headers(groups), (QStringList{"Library", "Folders", "Tags"}));
    const SidebarGroup& library = groups[0];
    EXPECT_EQ(titles(library.rows), (QStringList{"All Shortcuts", "Favorites", "Recently Run", "Not in a Folder", "Untagged"}));
    for (const SidebarRow& r : library.rows)
        EXPECT_EQ(r.count, 0) << r.title.toStdString();
    EXPECT_EQ(titles(groups[1].rows), QStringList{"Use + above to create a folder, then drag shortcuts onto it."});
    EXPECT_EQ(groups[1].rows[0].kind, SidebarRow::Kind::caption);
    EXPECT_FALSE(groups[1].rows[0].section);
    EXPECT_EQ(titles(groups[2].rows), QStringList{"Use + above to create a tag."});
}

TEST_F(SidebarContentsTest, LibraryRowsCarryTheirSymbolsAndSections)
{
    // One missing shortcut is enough for the sixth row, which the empty library above does not
    // have.
    item("Missing")->setIsMissing(true);
    const auto groups = build();
    struct Row { const char* title; const char* symbol; LibrarySection section; };
    const Row expected[] = {
        {"All Shortcuts", "square.grid.2x2", LibrarySection::all()},
        {"Favorites", "star.fill", LibrarySection::favorites()},
        {"Recently Run", "clock.arrow.circlepath", LibrarySection::recent()},
        {"Not in a Folder", "tray", LibrarySection::unfiled()},
        {"Untagged", "tag.slash", LibrarySection::untagged()},
        {"Missing from Shortcuts", "questionmark.folder", LibrarySection::missing()},
    };
    ASSERT_EQ(groups[0].rows.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(groups[0].rows[i].title, expected[i].title);
        EXPECT_EQ(groups[0].rows[i].symbol, expected[i].symbol);
        EXPECT_EQ(groups[0].rows[i].section, expected[i].section);
        // An invalid colour means the row carries no tint of its own, unlike the rows of folders,
        // tags and smart lists.
        EXPECT_FALSE(groups[0].rows[i].tint.isValid());
    }
}

TEST_F(SidebarContentsTest, ShortcutThatGoesMissingLeavesEveryCount)
{
    LibraryFolder* f = folder("F");
    Tag* t = tag("T");
    ShortcutItem* a = item("A");
    // A is made to count in several sections at once, so that the one flag set further down has to
    // take it out of all of them.
    a->setIsFavorite(true);
    a->setFolder(f);
    a->addTag(t);
    a->setLastRunAt(QDateTime::currentDateTimeUtc());
    a->setNativeFolderName("Home");
    item("B");
    auto before = build();
    EXPECT_EQ(countOf(before, LibrarySection::all()), 2);
    EXPECT_EQ(countOf(before, LibrarySection::favorites()), 1);
    EXPECT_EQ(countOf(before, LibrarySection::folder(f->uuid())), 1);
    EXPECT_EQ(countOf(before, LibrarySection::tag(t->uuid())), 1);
    EXPECT_EQ(countOf(before, LibrarySection::nativeFolder("Home")), 1);
    EXPECT_EQ(countOf(before, LibrarySection::missing()), -1);

    // From here only B is left to count: All goes from 2 to 1, and A shows up in the missing row
    // instead.
    a->setIsMissing(true);
    auto after = build();
    EXPECT_EQ(countOf(after, LibrarySection::all()), 1);
    EXPECT_EQ(countOf(after, LibrarySection::favorites()), 0);
    EXPECT_EQ(countOf(after, LibrarySection::recent()), 0);
    EXPECT_EQ(countOf(after, LibrarySection::folder(f->uuid())), 0);
    EXPECT_EQ(countOf(after, LibrarySection::tag(t->uuid())), 0);
    EXPECT_EQ(countOf(after, LibrarySection::missing()), 1);
    // Its Shortcuts-app folder had no other shortcut: the whole group goes.
    EXPECT_EQ(group(after, SidebarGroup::Kind::nativeFolders), nullptr);
}

TEST_F(SidebarContentsTest, CountsEqualTheSectionContents)
{
    LibraryFolder* f = folder("F");
    LibraryFolder* sub = folder("Sub", f);
    Tag* t = tag("T");
    Tag* child = tag("C", t);
    ShortcutItem* a = item("A");
    a->setFolder(f);
    // A carries both a tag and its child. The parent tag must count it once, so T holds A and B,
    // which makes 2 and not 3.
    a->setTags(QList<Tag*>{t, child});
    a->setNativeFolderName("Home");
    ShortcutItem* b = item("B");
    b->setFolder(sub);
    b->addTag(child);
    b->setIsFavorite(true);
    // Differs from A's folder only in case and is a folder of its own, so Home and home each count
    // one shortcut.
    b->setNativeFolderName("home");
    ShortcutItem* c = item("C");
    c->setLastRunAt(QDateTime::currentDateTimeUtc());
    ShortcutItem* m = item("M");
    m->setIsMissing(true);
    // M is in F's subtree but missing, so F counts A directly and B through Sub: 2, not 3.
    m->setFolder(sub);
    m->addTag(t);
    item("Unfiled");
    SmartRuleSet favorites;
    favorites.rules.front().field = SmartRule::Field::favorite;
    SmartRuleSet everything;
    // With no rules and the missing ones let in, this list takes all five shortcuts.
    everything.rules.clear();
    everything.includeMissing = true;
    SmartRuleSet none;
    none.matchAll = false;
    none.rules.front().text = "zzz";
    SmartList* l1 = smartList("Favs", favorites);
    SmartList* l2 = smartList("Everything", everything, 1);
    SmartList* l3 = smartList("None", none, 2);
    SmartList* damaged = smartList("Damaged", SmartRuleSet(), 3);
    // Unreadable rules still give a count: the list takes each shortcut but the missing M, 4 of 5.
    damaged->setRulesData("not json");

    const auto groups = build();
    const LibrarySection sections[] = {
        LibrarySection::all(), LibrarySection::favorites(), LibrarySection::recent(), LibrarySection::unfiled(),
        LibrarySection::untagged(), LibrarySection::missing(), LibrarySection::folder(f->uuid()),
        LibrarySection::folder(sub->uuid()), LibrarySection::tag(t->uuid()), LibrarySection::tag(child->uuid()),
        LibrarySection::smartList(l1->uuid()), LibrarySection::smartList(l2->uuid()), LibrarySection::smartList(l3->uuid()),
        LibrarySection::smartList(damaged->uuid()), LibrarySection::nativeFolder("Home"), LibrarySection::nativeFolder("home"),
    };
    for (const LibrarySection& s : sections) {
        const SectionInputs in = SectionInputs::fetch(ctx, s);
        EXPECT_EQ(countOf(groups, s), SectionContents::sectionItems(in).size())
            << int(s.kind()) << " " << s.payload().toStdString();
    }
    // The spot values, so that a shared mistake of both cannot hide.
    EXPECT_EQ(countOf(groups, LibrarySection::folder(f->uuid())), 2);
    EXPECT_EQ(countOf(groups, LibrarySection::tag(t->uuid())), 2);
    EXPECT_EQ(countOf(groups, LibrarySection::tag(child->uuid())), 2);
    EXPECT_EQ(countOf(groups, LibrarySection::smartList(l2->uuid())), 5);
    EXPECT_EQ(countOf(groups, LibrarySection::smartList(l3->uuid())), 0);
    EXPECT_EQ(countOf(groups, LibrarySection::smartList(damaged->uuid())), 4);
    // C and Unfiled carry no tag; M has one and is missing anyway.
    EXPECT_EQ(countOf(groups, LibrarySection::untagged()), 2);
}

TEST_F(SidebarContentsTest, CountsEqualTheSectionContentsAtAnyDepth)
{
    // Deeper than the 64 ancestors that path() looks at.
    const QList<LibraryFolder*> folders = folderChain(70);
    const QList<Tag*> tags = tagChain(70);
    ShortcutItem* deep = item("Deep");
    deep->setFolder(folders.last());
    // One tag from the bottom of the chain and one near its top: for tags[0] to tags[3] both lie
    // in the subtree, from tags[4] on only the last one does.
    deep->setTags(QList<Tag*>{tags.last(), tags[3]});
    item("Top")->setFolder(folders.first());

    const auto groups = build();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const LibrarySection folderSection = LibrarySection::folder(folders[i]->uuid());
        const LibrarySection tagSection = LibrarySection::tag(tags[i]->uuid());
        EXPECT_EQ(countOf(groups, folderSection), SectionContents::sectionItems(SectionInputs::fetch(ctx, folderSection)).size())
            << "folder " << i;
        EXPECT_EQ(countOf(groups, tagSection), SectionContents::sectionItems(SectionInputs::fetch(ctx, tagSection)).size())
            << "tag " << i;
    }
    EXPECT_EQ(countOf(groups, LibrarySection::folder(folders.first()->uuid())), 2);
    // Top sits in the first folder itself, so one level down Deep alone is left.
    EXPECT_EQ(countOf(groups, LibrarySection::folder(folders[1]->uuid())), 1);
    EXPECT_EQ(countOf(groups, LibrarySection::tag(tags.first()->uuid())), 1) << "two tags of one line count once";
    EXPECT_EQ(countOf(groups, LibrarySection::tag(tags[4]->uuid())), 1);
}

TEST_F(SidebarContentsTest, TopLevelOrderIsSortOrderThenLowerCasedName)
{
    folder("beta");
    folder("Alpha");
    // Its order of -1 beats the names, since by name alone gamma would come after Alpha and beta.
    LibraryFolder* gamma = folder("gamma", nullptr, -1);
    folder("nested", gamma);
    tag("b");
    tag("A");
    const auto groups = build();
    const SidebarGroup* folders = group(groups, SidebarGroup::Kind::folders);
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(titles(folders->rows), (QStringList{"gamma", "Alpha", "beta"}));
    EXPECT_EQ(titles(folders->rows[0].children), QStringList{"nested"});
    EXPECT_EQ(titles(group(groups, SidebarGroup::Kind::tags)->rows), (QStringList{"A", "b"}));
}

TEST_F(SidebarContentsTest, NativeFoldersSortNaturallyAndKeepCase)
{
    // Five shortcuts with four distinct folder names, as Folder 2 occurs twice; the name doubles
    // as the shortcut's own.
    for (const char* name : {"Folder 10", "Folder 2", "folder 3", "Folder 2", "FOLDER 3"})
        item(name)->setNativeFolderName(name);
    ShortcutItem* gone = item("gone");
    // A folder known only from a missing shortcut gets no row, which keeps the total at 4.
    gone->setNativeFolderName("Only Missing");
    gone->setIsMissing(true);
    const auto groups = build();
    const SidebarGroup* native = group(groups, SidebarGroup::Kind::nativeFolders);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->header, "Shortcuts App Folders");
    EXPECT_TRUE(native->collapsible);
    const QStringList names = titles(native->rows);
    ASSERT_EQ(names.size(), 4);
    // Numbers compare by value: 2 comes before 10, where plain text order would put Folder 10
    // first.
    EXPECT_EQ(names[0], "Folder 2");
    EXPECT_EQ(names[3], "Folder 10");
    // The two spellings of folder 3 differ only in case and are two rows; which of them comes
    // first is left open.
    EXPECT_TRUE(names.contains("folder 3") && names.contains("FOLDER 3"));
    EXPECT_EQ(native->rows[0].count, 2);
    EXPECT_EQ(native->rows[0].symbol, "folder.badge.gearshape");
}

TEST_F(SidebarContentsTest, ComposedAndDecomposedSpellingsAreOneShortcutsAppFolder)
{
    const QString composed = QStringLiteral("Caf\u00E9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    // QString compares code units, so the single accented letter and the e with a combining accent
    // differ here, 4 units against 5. Without that difference the test would prove nothing.
    ASSERT_NE(composed, decomposed);
    item("A")->setNativeFolderName(composed);
    item("B")->setNativeFolderName(decomposed);
    item("C")->setNativeFolderName("Cafe");
    const auto groups = build();
    const SidebarGroup* native = group(groups, SidebarGroup::Kind::nativeFolders);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(titles(native->rows), (QStringList{"Cafe", composed})) << "one row, spelled as first met";
    for (const QString& spelling : {composed, decomposed}) {
        const LibrarySection section = LibrarySection::nativeFolder(spelling);
        EXPECT_EQ(countOf(groups, section), 2);
        EXPECT_EQ(SectionContents::sectionItems(SectionInputs::fetch(ctx, section)).size(), 2);
    }
    EXPECT_EQ(LibrarySection::nativeFolder(composed), LibrarySection::nativeFolder(decomposed));
    // Equal sections must hash alike, or a hash keyed by section would miss the entry when asked
    // with the other spelling.
    EXPECT_EQ(qHash(LibrarySection::nativeFolder(composed)), qHash(LibrarySection::nativeFolder(decomposed)));
    EXPECT_EQ(countOf(groups, LibrarySection::nativeFolder("Cafe")), 1);
}

TEST_F(SidebarContentsTest, RowsTintAsTheirRecordsSay)
{
    LibraryFolder* plain = folder("Plain");
    LibraryFolder* red = folder("Red");
    red->setColorHex("#FF0000");
    red->setSymbolName("star");
    Tag* t = tag("T");
    // Not a colour QColor can read, so the row falls back to the accent like a record with no
    // colour.
    t->setColorHex("nonsense");
    SmartList* list = smartList("L");
    list->setColorHex("#00FF00");
    const auto groups = build();
    const SidebarRow* p = SidebarContents::rowFor(groups, LibrarySection::folder(plain->uuid()));
    const SidebarRow* r = SidebarContents::rowFor(groups, LibrarySection::folder(red->uuid()));
    const SidebarRow* tr = SidebarContents::rowFor(groups, LibrarySection::tag(t->uuid()));
    const SidebarRow* lr = SidebarContents::rowFor(groups, LibrarySection::smartList(list->uuid()));
    ASSERT_TRUE(p && r && tr && lr);
    EXPECT_EQ(p->tint, accent);
    EXPECT_EQ(p->symbol, "folder");
    EXPECT_EQ(r->tint, QColor("#FF0000"));
    EXPECT_EQ(r->symbol, "star");
    EXPECT_EQ(tr->tint, accent);
    EXPECT_EQ(tr->symbol, "tag.fill");
    EXPECT_EQ(lr->tint, QColor("#00FF00"));
    EXPECT_EQ(lr->symbol, "sparkles");
}

TEST_F(SidebarContentsTest, SmartListsFollowSortOrder)
{
    // Created in another order than the one shown: sorting by -2, 0, 5 gives First, Second, Third.
    smartList("Third", SmartRuleSet(), 5);
    smartList("First", SmartRuleSet(), -2);
    smartList("Second", SmartRuleSet(), 0);
    const auto groups = build();
    const SidebarGroup* lists = group(groups, SidebarGroup::Kind::smartLists);
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(titles(lists->rows), (QStringList{"First", "Second", "Third"}));
    EXPECT_EQ(headers(groups), (QStringList{"Library", "Smart Lists", "Folders", "Tags"}));
}

} // namespace
