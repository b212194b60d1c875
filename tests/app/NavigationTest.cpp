/*
 * Checks the state behind the library window without opening one: which section is shown, which
 * shortcut is selected, and which preferences are kept. Signal spies count the notifications, so a
 * needless one fails a test just as a lost one does. Temporary defaults and a test store keep each
 * test apart, and rereading the defaults plays the part of the next launch.
 */
#include "app/LibraryNavigation.h"
#include "app/LibrarySection.h"
#include "app/Preferences.h"
#include "model/ShortcutItem.h"

#include "TestDefaults.h"
#include "support/TestStore.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(LibrarySection, EqualityAndHashFollowKindAndCanonicalPayload)
{
    // The same word in two spellings: one character for the accented letter, or a plain "e"
    // followed by a combining accent. As a native folder's name they must count as one section.
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    struct Case { LibrarySection a, b; bool equal; };
    const Case cases[] = {
        {LibrarySection::all(), LibrarySection::all(), true},
        {LibrarySection::all(), LibrarySection::favorites(), false},
        {LibrarySection::folder("A"), LibrarySection::folder("A"), true},
        {LibrarySection::folder("A"), LibrarySection::folder("B"), false},
        {LibrarySection::folder("A"), LibrarySection::tag("A"), false},
        {LibrarySection::nativeFolder(composed), LibrarySection::nativeFolder(decomposed), true},
        {LibrarySection::nativeFolder("Home"), LibrarySection::nativeFolder("home"), false},
        {LibrarySection(), LibrarySection::all(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << int(c.a.kind()) << c.a.payload().toStdString();
        if (c.equal) {
            // Equal sections must hash alike under the same seed, or a set could hold both
            // spellings of one folder.
            EXPECT_EQ(qHash(c.a, 7), qHash(c.b, 7));
        }
    }
    QSet<LibrarySection> set{LibrarySection::folder("X"), LibrarySection::tag("X"), LibrarySection::folder("X")};
    // The repeated folder falls away, while the tag with the same text stays because its kind
    // differs.
    EXPECT_EQ(set.size(), 2);
}

class NavigationTest : public ::testing::Test {
protected:
    TestDefaults defaults;
    TestStore store;
};

TEST_F(NavigationTest, SectionNotifiesOnlyOnChange)
{
    LibraryNavigation nav(*defaults);
    QSignalSpy spy(&nav, &LibraryNavigation::sectionChanged);
    EXPECT_EQ(nav.section(), LibrarySection::all());

    nav.setSection(LibrarySection::folder("U1"));
    nav.setSection(LibrarySection::folder("U1")); // same folder: silent
    EXPECT_EQ(spy.count(), 1);
    nav.setSection(LibrarySection::tag("U1"));    // same text, other kind
    EXPECT_EQ(spy.count(), 2);
    nav.setSection(std::nullopt);
    EXPECT_EQ(spy.count(), 3);
    // An absent section is shown as all shortcuts, yet it stays a value of its own: setting all
    // explicitly afterwards still notifies.
    EXPECT_EQ(nav.effectiveSection(), LibrarySection::all());
    nav.setSection(LibrarySection::all());        // absent and all differ
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(NavigationTest, SelectionComparesRecordsAndForgetsDeletedOnes)
{
    LibraryNavigation nav(*defaults);
    auto* a = store.context().insert(std::make_unique<ShortcutItem>("id-a", "A"));
    auto* b = store.context().insert(std::make_unique<ShortcutItem>("id-b", "B"));
    QSignalSpy spy(&nav, &LibraryNavigation::selectedShortcutChanged);

    nav.setSelectedShortcut(a);
    nav.setSelectedShortcut(a);
    EXPECT_EQ(spy.count(), 1);
    nav.setSelectedShortcut(b);
    EXPECT_EQ(spy.count(), 2);
    nav.setSelectedShortcut(nullptr);
    nav.setSelectedShortcut(nullptr);
    // The three signals are for a, for b and for null; each repeated value stays silent.
    EXPECT_EQ(spy.count(), 3);

    nav.setSelectedShortcut(a);
    // Removing the record is enough, with no save, for the selection to read as null and never
    // lead to a deleted item.
    store.context().remove(a);
    EXPECT_EQ(nav.selectedShortcut(), nullptr);
}

TEST_F(NavigationTest, InspectorVisibilityIsWrittenOnEveryAssignmentAndReadAtNextLaunch)
{
    {
        LibraryNavigation nav(*defaults);
        EXPECT_FALSE(nav.showInspector());
        // Reading the default leaves no key behind, which is how the test can tell that the
        // unchanged assignment below was written.
        EXPECT_FALSE(defaults->contains("showInspector"));
        QSignalSpy spy(&nav, &LibraryNavigation::showInspectorChanged);
        nav.setShowInspector(false); // unchanged: silent, but written
        EXPECT_EQ(spy.count(), 0);
        EXPECT_TRUE(defaults->contains("showInspector"));
        nav.toggleInspector();
        EXPECT_EQ(spy.count(), 1);
        EXPECT_TRUE(nav.showInspector());
    }
    // Reads the stored values afresh, after the first navigation object is gone, so only what was
    // really written can be seen.
    auto next = defaults.reread();
    LibraryNavigation relaunched(*next);
    EXPECT_TRUE(relaunched.showInspector());
}

TEST(Preferences, DefaultsWhenAbsentAndStoredForms)
{
    TestDefaults defaults;
    EXPECT_TRUE(Preferences::syncOnLaunch(*defaults));
    EXPECT_TRUE(Preferences::doubleClickRuns(*defaults));
    EXPECT_TRUE(Preferences::includeSubfolders(*defaults));
    EXPECT_TRUE(Preferences::sortAscending(*defaults));
    EXPECT_FALSE(Preferences::showInspector(*defaults));
    EXPECT_EQ(Preferences::viewMode(*defaults), ViewMode::grid);
    // Nothing is written by reading.
    EXPECT_TRUE(defaults->value("syncOnLaunch").isNull());

    Preferences::setSyncOnLaunch(*defaults, false);
    Preferences::setViewMode(*defaults, ViewMode::list);
    auto next = defaults.reread();
    EXPECT_FALSE(Preferences::syncOnLaunch(*next));
    // The mode is stored as a word, not as a number.
    EXPECT_EQ(next->value("viewMode").toString(), "list");
    EXPECT_EQ(Preferences::viewMode(*next), ViewMode::list);

    next->setValue("viewMode", "mosaic");
    // An unknown word falls back to grid, not to the list mode that was stored before it.
    EXPECT_EQ(Preferences::viewMode(*next), ViewMode::grid);
}

TEST(Preferences, BindingSeesWritesFromElsewhere)
{
    TestDefaults defaults;
    BoolPreference binding(*defaults, "includeSubfolders", true);
    // The binding is told of a write made through the static setter, which doesn't know of the
    // binding; the signal carries the new value.
    QSignalSpy spy(&binding, &BoolPreference::changed);
    Preferences::setIncludeSubfolders(*defaults, false);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    Preferences::setSortAscending(*defaults, false); // another key
    EXPECT_EQ(spy.count(), 1);
}
