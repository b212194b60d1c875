/*
 * Checks that queries over the model leave their trace in Observation. Each test builds its
 * records first, then creates a tracker, runs the queries and asks the tracker which record and
 * property pairs were read. The order matters: with the tracker in place earlier, reads made by
 * the setup could satisfy the expectations.
 */
#include "ModelFixture.h"

#include "model/ShortcutSort.h"
#include "model/SmartRules.h"

// Views redraw when something they read changes, so every query must read through the
// observed accessors: what it looked at is what a tracker records.
namespace {

class ObservedReads : public ModelFixture {};

TEST_F(ObservedReads, RuleEvaluationNotesTheFieldsItTests)
{
    LibraryFolder* parent = folder("Parent");
    LibraryFolder* child = folder("Child", parent);
    Tag* t = tag("T");
    ShortcutItem* i = item("Name");
    i->setFolder(child);
    i->addTag(t);
    SmartRule name;
    name.text = "nam";
    SmartRule inParent;
    inParent.field = SmartRule::Field::folder;
    inParent.referenceUUID = parent->uuid();
    SmartRule tagged;
    tagged.field = SmartRule::Field::tag;
    tagged.referenceUUID = t->uuid();
    SmartRuleSet set;
    // The item sits in Child while the folder rule names Parent, so a match has to climb one
    // level, which is why a read of Child's Parent property is expected below.
    set.rules = {name, inParent, tagged};

    Observation::Tracker tracker;
    EXPECT_EQ(set.count({i}), 1);
    EXPECT_TRUE(tracker.hasRead(i, ShortcutItem::IsMissing));
    EXPECT_TRUE(tracker.hasRead(i, ShortcutItem::Name));
    EXPECT_TRUE(tracker.hasRead(i, ShortcutItem::Folder));
    EXPECT_TRUE(tracker.hasRead(i, ShortcutItem::Tags));
    EXPECT_TRUE(tracker.hasRead(child, LibraryFolder::Parent));
    EXPECT_TRUE(tracker.hasRead(parent, LibraryFolder::Uuid));
    EXPECT_TRUE(tracker.hasRead(t, Tag::Uuid));
}

TEST_F(ObservedReads, RulesSortsAndTreesNoteTheirInputs)
{
    auto* list = context().insert(std::make_unique<SmartList>(QStringLiteral("L"), SmartRuleSet()));
    LibraryFolder* p = folder("P");
    LibraryFolder* c = folder("C", p);
    // A second child gives the outline siblings to order; with C alone a sort would have nothing
    // to compare.
    folder("D", p);
    ShortcutItem* a = item("a");
    Observation::Tracker tracker;
    (void)list->rules();
    (void)ShortcutSort(ShortcutSort::name).sort({a}, true);
    (void)ShortcutSort(ShortcutSort::lastRun).sort({a}, true);
    (void)LibraryFolder::outline({p});
    EXPECT_TRUE(tracker.hasRead(list, SmartList::RulesData));
    EXPECT_TRUE(tracker.hasRead(a, ShortcutItem::Name));
    EXPECT_TRUE(tracker.hasRead(a, ShortcutItem::LastRunAt));
    EXPECT_TRUE(tracker.hasRead(p, LibraryFolder::Children));
    EXPECT_TRUE(tracker.hasRead(c, LibraryFolder::Name));
    EXPECT_TRUE(tracker.hasRead(c, LibraryFolder::SortOrder));
}

} // namespace
