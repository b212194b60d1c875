/*
 * Checks which shortcuts a library section lists, how a search and a sort key change that list,
 * and which title and count text go with it. The fixture fills a store with six shortcuts whose
 * folders, tags, flags and run times overlap, so that near-equal rules give different lists. Tests
 * fetch a SectionInputs from the context, adjust its fields and pass it to SectionContents:
 * sectionItems gives the section's own list, visibleItems also applies search and order. Changing
 * one shortcut in SetUp therefore shifts the expected lists of several tests.
 */
#include "app/SectionContents.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"

#include "support/TestStore.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

class SectionContentsTest : public ::testing::Test {
protected:
    // Members initialise in declaration order: ctx refers into store, the inserts need ctx, Sub
    // needs f and Child needs t. The context takes ownership of what is inserted, so these are
    // plain borrowed pointers.
    TestStore store;
    ObjectContext& ctx = store.context();
    LibraryFolder* f = ctx.insert(std::make_unique<LibraryFolder>("F", nullptr));
    LibraryFolder* sub = ctx.insert(std::make_unique<LibraryFolder>("Sub", f));
    LibraryFolder* alphaFolder = ctx.insert(std::make_unique<LibraryFolder>("alpha stuff", nullptr));
    Tag* t = ctx.insert(std::make_unique<Tag>("T", "#FF0000", nullptr));
    Tag* child = ctx.insert(std::make_unique<Tag>("Child", "#00FF00", t));
    Tag* alphas = ctx.insert(std::make_unique<Tag>("Alphas", "#0000FF", nullptr));
    // One reference time for the whole test, so the run times keep exact distances: alphabet two
    // hours ago, Delta one hour, Missing One a minute.
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // The id is derived from the name, so two items need different names to get different ids.
    ShortcutItem* item(const QString& name, qint64 order)
    {
        auto* i = ctx.insert(std::make_unique<ShortcutItem>("id-" + name, name));
        i->setLibraryOrder(order);
        return i;
    }

    void SetUp() override
    {
        auto* alphabet = item("alphabet", 0);
        alphabet->setFolder(f);
        alphabet->setIsFavorite(true);
        alphabet->setLastRunAt(now.addSecs(-7200));
        // Beta lies in Sub, not directly in F, so F lists it only when subfolders are included.
        auto* beta = item("Beta", 1);
        beta->setNotes("Some Alpha notes");
        beta->setFolder(sub);
        beta->setTags(QList<Tag*>{t, child});
        beta->setRunCount(5);
        auto* gamma = item("Gamma", 2);
        gamma->setTags(QList<Tag*>{alphas});
        gamma->setNativeFolderName("Home");
        // Delta has "alpha" only in its subtitle and folder name, and its native folder is "home"
        // where Gamma's is "Home". That separates the exact match of a native folder section from
        // the search, which ignores case.
        auto* delta = item("Delta", 3);
        delta->setSubtitle("alpha");
        delta->setFolder(alphaFolder);
        delta->setNativeFolderName("home");
        delta->setLastRunAt(now.addSecs(-3600));
        // Would also fit the favorites, recent, F, T and Home sections, and has the newest run, so
        // it turns up in their expected lists as soon as one of them stops leaving missing items
        // out.
        auto* missing = item("Missing One", 4);
        missing->setIsMissing(true);
        missing->setIsFavorite(true);
        missing->setFolder(f);
        missing->setTags(QList<Tag*>{t});
        missing->setNativeFolderName("Home");
        missing->setLastRunAt(now.addSecs(-60));
        item("Epsilon", 5);
    }

    SectionInputs inputs(const LibrarySection& section, const QString& search = {})
    {
        // Reads the context at each call, so records a test inserts or removes beforehand are
        // taken into account.
        SectionInputs in = SectionInputs::fetch(ctx, section);
        in.searchText = search;
        return in;
    }

    static QStringList names(const QList<ShortcutItem*>& items)
    {
        QStringList out;
        for (auto* i : items)
            out << i->name();
        return out;
    }

    SmartList* smartList(const SmartRuleSet& rules)
    {
        return ctx.insert(std::make_unique<SmartList>("List", rules));
    }
};

} // namespace

TEST_F(SectionContentsTest, EachSectionHoldsItsItemsInQueryOrder)
{
    struct Case { LibrarySection section; bool includeSubfolders; QStringList expected; };
    // No sort key is applied here, so the recent section comes in library order: alphabet (0)
    // before Delta (3), although Delta ran later. A folder's uuid in a tag section finds nothing,
    // because the section's kind decides which records the uuid is looked up in.
    const Case cases[] = {
        {LibrarySection::all(), true, {"alphabet", "Beta", "Gamma", "Delta", "Epsilon"}},
        {LibrarySection::favorites(), true, {"alphabet"}},
        {LibrarySection::recent(), true, {"alphabet", "Delta"}},
        {LibrarySection::unfiled(), true, {"Gamma", "Epsilon"}},
        {LibrarySection::untagged(), true, {"alphabet", "Delta", "Epsilon"}},
        {LibrarySection::missing(), true, {"Missing One"}},
        {LibrarySection::folder(f->uuid()), true, {"alphabet", "Beta"}},
        {LibrarySection::folder(f->uuid()), false, {"alphabet"}},
        {LibrarySection::folder("no-such-folder"), true, {}},
        // Beta carries T and T's child: listed once.
        {LibrarySection::tag(t->uuid()), true, {"Beta"}},
        {LibrarySection::tag(f->uuid()), true, {}},
        {LibrarySection::nativeFolder("Home"), true, {"Gamma"}},
        {LibrarySection::nativeFolder("home"), true, {"Delta"}},
    };
    for (const Case& c : cases) {
        SectionInputs in = inputs(c.section);
        in.includeSubfolders = c.includeSubfolders;
        EXPECT_EQ(names(SectionContents::sectionItems(in)), c.expected)
            << int(c.section.kind()) << " " << c.section.payload().toStdString();
    }
}

TEST_F(SectionContentsTest, SmartListsApplyTheirRuleSet)
{
    // With no rules left every shortcut passes, and includeMissing alone decides whether Missing
    // One is listed, in its library place between Delta and Epsilon.
    SmartRuleSet empty;
    empty.rules.clear();
    SmartRuleSet emptyWithMissing = empty;
    emptyWithMissing.includeMissing = true;
    SmartRuleSet either;
    either.matchAll = false;
    SmartRule isFavorite;
    isFavorite.field = SmartRule::Field::favorite;
    // The field is not set, so this relies on a new rule testing the name. The text "gamma" equals
    // the name "Gamma" because case is ignored.
    SmartRule nameIsGamma;
    nameIsGamma.text = "gamma";
    nameIsGamma.textOp = SmartRule::TextOp::equals;
    either.rules = {isFavorite, nameIsGamma};
    // The same two rules, now both required: alphabet meets only the first and Gamma only the
    // second, so nothing is left. Under either, those two are listed, while Missing One, also a
    // favorite, stays out.
    SmartRuleSet both = either;
    both.matchAll = true;

    struct Case { SmartRuleSet rules; QStringList expected; };
    const Case cases[] = {
        {empty, {"alphabet", "Beta", "Gamma", "Delta", "Epsilon"}},
        {emptyWithMissing, {"alphabet", "Beta", "Gamma", "Delta", "Missing One", "Epsilon"}},
        {either, {"alphabet", "Gamma"}},
        {both, {}},
    };
    for (const Case& c : cases) {
        SmartList* list = smartList(c.rules);
        SectionInputs in = inputs(LibrarySection::smartList(list->uuid()));
        EXPECT_EQ(SectionContents::currentSmartList(in), list);
        EXPECT_EQ(names(SectionContents::sectionItems(in)), c.expected);
        // Removed only after both checks, since the list's pointer is compared above.
        ctx.remove(list);
    }
    EXPECT_EQ(SectionContents::currentSmartList(inputs(LibrarySection::all())), nullptr);
}

TEST_F(SectionContentsTest, SearchNarrowsByNameNotesShortcutsFolderAndOwnTags)
{
    struct Case { QString search; QStringList expected; };
    // "ALPHA" finds alphabet by name, Beta by its notes and Gamma by its tag Alphas. "home" finds
    // Gamma and Delta by native folder in either spelling. Blank text trims to nothing and narrows
    // nothing.
    const Case cases[] = {
        // Not Delta: subtitle and folder name are not searched.
        {"ALPHA", {"alphabet", "Beta", "Gamma"}},
        {"   ", {"alphabet", "Beta", "Gamma", "Delta", "Epsilon"}},
        {"\t home ", {"Gamma", "Delta"}},
        // Only the item's own tags, not their parents.
        {"child", {"Beta"}},
        {"t", {"alphabet", "Beta", "Delta"}},
        {"zzz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(SectionContents::visibleItems(inputs(LibrarySection::all(), c.search))), c.expected)
            << c.search.toStdString();
    // Spaces and tabs are trimmed from the ends but a line break is not, so the \n stays and
    // shields nothing but itself.
    EXPECT_EQ(SectionContents::searchQuery(" Ab\n "), "ab\n");
}

TEST_F(SectionContentsTest, SearchLowerCasesAsTheTextRulesDo)
{
    // The name ends in a capital sigma, which must become the final form ς in lower case. The
    // whole word then lowers to "λογος", and the fragment "γος" is found in it; with the ordinary
    // σ neither lower-case search would match.
    item(QString::fromUtf8("\u039b\u039f\u0393\u039f\u03a3"), 6);
    for (const char* search : {"\u03bb\u03bf\u03b3\u03bf\u03c2", "\u039b\u039f\u0393\u039f\u03a3", "\u03b3\u03bf\u03c2"})
        EXPECT_EQ(names(SectionContents::visibleItems(inputs(LibrarySection::all(), QString::fromUtf8(search)))),
                  QStringList{QString::fromUtf8("\u039b\u039f\u0393\u039f\u03a3")})
            << search;
}

TEST_F(SectionContentsTest, OrderingByKeyAndTheRecentSectionsOwnOrder)
{
    struct Case { LibrarySection section; ShortcutSort key; bool ascending; QStringList expected; };
    // Names sort without regard to case: by character code, descending order would put the
    // lower-case alphabet first, not last. Equal run counts follow library order in the same
    // direction, so after Beta with 5 runs come Epsilon (5), Delta (3), Gamma (2) and alphabet
    // (0).
    const Case cases[] = {
        {LibrarySection::all(), ShortcutSort::libraryOrder, true, {"alphabet", "Beta", "Gamma", "Delta", "Epsilon"}},
        {LibrarySection::all(), ShortcutSort::name, false, {"Gamma", "Epsilon", "Delta", "Beta", "alphabet"}},
        {LibrarySection::all(), ShortcutSort::runCount, false, {"Beta", "Epsilon", "Delta", "Gamma", "alphabet"}},
        // Most recent first whatever the direction under library order or name.
        {LibrarySection::recent(), ShortcutSort::name, true, {"Delta", "alphabet"}},
        {LibrarySection::recent(), ShortcutSort::libraryOrder, false, {"Delta", "alphabet"}},
        {LibrarySection::recent(), ShortcutSort::lastRun, true, {"alphabet", "Delta"}},
    };
    for (const Case& c : cases) {
        SectionInputs in = inputs(c.section);
        in.sortKey = c.key;
        in.sortAscending = c.ascending;
        EXPECT_EQ(names(SectionContents::visibleItems(in)), c.expected) << c.key.rawValue().toStdString();
    }
}

TEST_F(SectionContentsTest, TitlesIncludingDeletedRecords)
{
    SmartList* list = smartList(SmartRuleSet());
    struct Case { LibrarySection section; QString title; };
    // Folders, tags and smart lists take their title from the record found by uuid, with a generic
    // word when there is none. A native folder has no record here, so its own name is the title.
    const Case cases[] = {
        {LibrarySection::all(), "All Shortcuts"},
        {LibrarySection::favorites(), "Favorites"},
        {LibrarySection::recent(), "Recently Run"},
        {LibrarySection::unfiled(), "Not in a Folder"},
        {LibrarySection::untagged(), "Untagged"},
        {LibrarySection::missing(), "Missing from Shortcuts"},
        {LibrarySection::folder(sub->uuid()), "Sub"},
        {LibrarySection::tag(child->uuid()), "Child"},
        {LibrarySection::smartList(list->uuid()), "List"},
        {LibrarySection::nativeFolder("Home"), "Home"},
        {LibrarySection::folder("gone"), "Folder"},
        {LibrarySection::tag("gone"), "Tag"},
        {LibrarySection::smartList("gone"), "Smart List"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SectionContents::title(inputs(c.section)), c.title);

    // Deleting the shown folder empties the section and falls back to the generic title.
    const LibrarySection shown = LibrarySection::folder(f->uuid());
    // The section keeps the uuid taken before the removal, and f is not used after it.
    ctx.remove(f);
    EXPECT_TRUE(SectionContents::visibleItems(inputs(shown)).isEmpty());
    EXPECT_EQ(SectionContents::title(inputs(shown)), "Folder");
}

TEST(SectionCountText, OneIsSingularOthersUseTheLocalesFormat)
{
    // The default locale is shared by the whole process, so it is saved and put back for later
    // tests. The checks are EXPECT, not ASSERT, so a failure still reaches the restoring line.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(SectionContents::countText(1), "1 shortcut");
    EXPECT_EQ(SectionContents::countText(0), "0 shortcuts");
    EXPECT_EQ(SectionContents::countText(2), "2 shortcuts");
    EXPECT_EQ(SectionContents::countText(1234), "1,234 shortcuts");
    QLocale::setDefault(saved);
}
