/*
 * Checks the orders that ShortcutSort gives a list of items, and the raw strings that name its
 * sort keys. The tests build items through the fixture, set only the properties a key reads, sort
 * in one or both directions and compare names or, where names repeat, pointers. One rule runs
 * through them: ascending is a stable sort, and descending is its exact reversal, ties included.
 * The last test needs no items and covers listing, parsing and default directions of the keys.
 */
#include "ModelFixture.h"

#include "model/ShortcutSort.h"

#include <QLocale>

namespace {

class ShortcutSortTest : public ModelFixture {
protected:
    // Turns the sorted items into their names so that a failure prints readable lists. It can't
    // tell two items of the same name apart, which is why the tie test compares pointers instead.
    QStringList sorted(ShortcutSort key, const QList<ShortcutItem*>& items, bool ascending)
    {
        return names(key.sort(items, ascending));
    }
};

// A fixed UTC instant, so the date tests don't depend on the clock or the time zone of the
// machine.
const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

TEST_F(ShortcutSortTest, EmptyAndSingleListsInEitherDirection)
{
    ShortcutItem* a = item("A");
    for (ShortcutSort key : ShortcutSort::allCases())
        for (bool ascending : {true, false}) {
            EXPECT_TRUE(key.sort({}, ascending).isEmpty());
            EXPECT_EQ(key.sort({a}, ascending), QList<ShortcutItem*>{a});
        }
}

TEST_F(ShortcutSortTest, LibraryOrderBreaksTiesByPlainCodePointOrder)
{
    // Input pairs are library order and name, listed in the order the items are passed in. Just
    // the ascending result is written down, as the descending one is derived from it.
    struct Case {
        QList<std::pair<qint64, QString>> input;
        QStringList ascending;
    };
    // In the second case order 1 gives y, z, order 2 gives B, a, b and order 3 gives c. B comes
    // first in its run because U+0042 is below U+0061. The pair alpha and Beta tells this
    // tie-break from a case-blind one, which would put alpha first.
    const QList<Case> cases = {
        {{{3, "c"}, {1, "a"}, {2, "b"}}, {"a", "b", "c"}},
        // Runs of equal orders among others, each ordered by name.
        {{{2, "b"}, {1, "z"}, {3, "c"}, {2, "a"}, {1, "y"}, {2, "B"}}, {"y", "z", "B", "a", "b", "c"}},
        {{{0, "beta"}, {0, "Alpha"}}, {"Alpha", "beta"}},
        {{{0, "alpha"}, {0, "Beta"}}, {"Beta", "alpha"}},
        // Code points, not UTF-16 units: U+FF5E sorts before U+1F600 although its unit is larger.
        {{{0, QString::fromUcs4(U"\U0001F600")}, {0, QString::fromUcs4(U"\uFF5E")}},
         {QString::fromUcs4(U"\uFF5E"), QString::fromUcs4(U"\U0001F600")}},
        // Canonically equal names tie (keep input order).
        {{{0, QString::fromUtf8("e\u0301")}, {0, QString::fromUtf8("\u00e9")}},
         {QString::fromUtf8("e\u0301"), QString::fromUtf8("\u00e9")}},
    };
    for (const Case& c : cases) {
        QList<ShortcutItem*> items;
        for (const auto& [order, name] : c.input) {
            items.append(item(name, QStringLiteral("id%1").arg(items.size()) + name));
            items.last()->setLibraryOrder(order);
        }
        EXPECT_EQ(sorted(ShortcutSort::libraryOrder, items, true), c.ascending);
        // Reversing the whole expected list also swaps the items that tie, so the canonically
        // equal pair must come out in the opposite order when descending.
        QStringList reversed(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(sorted(ShortcutSort::libraryOrder, items, false), reversed);
    }
}

TEST_F(ShortcutSortTest, EqualKeysKeepInputOrderAndDescendingReversesThem)
{
    ShortcutItem* first = item("Same", "1");
    ShortcutItem* second = item("Same", "2");
    QList<ShortcutItem*> in{first, second};
    // A stable sort with an inverted comparison would leave first before second when descending,
    // so this pair of checks pins down a true reversal. The parentheses around the braced lists
    // keep the macro from splitting its arguments at their commas.
    EXPECT_EQ(ShortcutSort(ShortcutSort::libraryOrder).sort(in, true), (QList<ShortcutItem*>{first, second}));
    EXPECT_EQ(ShortcutSort(ShortcutSort::libraryOrder).sort(in, false), (QList<ShortcutItem*>{second, first}));
    EXPECT_EQ(ShortcutSort(ShortcutSort::name).sort(in, false), (QList<ShortcutItem*>{second, first}));
}

TEST_F(ShortcutSortTest, NameOrderIsNaturalAndCaseBlind)
{
    // ctest runs these under LANG=C.UTF-8; the order must still be natural.
    QList<ShortcutItem*> items{item("Clip 10"), item("Banana"), item("Clip 2"), item("apple"), item("clip 1")};
    // Digit runs compare as numbers, so 2 comes before 10, although the character 1 is below 2.
    // Case is ignored, or Banana and both capitalised clips would come before apple.
    EXPECT_EQ(sorted(ShortcutSort::name, items, true), (QStringList{"apple", "Banana", "clip 1", "Clip 2", "Clip 10"}));
    EXPECT_EQ(sorted(ShortcutSort::name, items, false), (QStringList{"Clip 10", "Clip 2", "clip 1", "Banana", "apple"}));
}

// A and B tie at one run, so they keep their input order ascending and swap descending. The action
// count of -1 sorts as an ordinary number below 3 and 5.
TEST_F(ShortcutSortTest, CountsAndDescendingReversal)
{
    ShortcutItem* a = item("A");
    ShortcutItem* b = item("B");
    ShortcutItem* c = item("C");
    a->setRunCount(1);
    b->setRunCount(1);
    c->setRunCount(2);
    a->setActionCount(5);
    b->setActionCount(-1);
    c->setActionCount(3);
    QList<ShortcutItem*> in{a, b, c};
    EXPECT_EQ(sorted(ShortcutSort::runCount, in, true), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(sorted(ShortcutSort::runCount, in, false), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(sorted(ShortcutSort::actionCount, in, true), (QStringList{"B", "C", "A"}));
}

TEST_F(ShortcutSortTest, LastRunPutsNeverRunItemsAtTheDistantPast)
{
    ShortcutItem* never1 = item("never1");
    ShortcutItem* recent = item("recent");
    ShortcutItem* never2 = item("never2");
    ShortcutItem* old = item("old");
    recent->setLastRunAt(base);
    old->setLastRunAt(base.addDays(-3));
    QList<ShortcutItem*> in{never1, recent, never2, old};
    // The two items that never ran tie with each other, so descending lists never2 before never1,
    // the reverse of their input order.
    EXPECT_EQ(sorted(ShortcutSort::lastRun, in, false), (QStringList{"recent", "old", "never2", "never1"}));
    EXPECT_EQ(sorted(ShortcutSort::lastRun, in, true), (QStringList{"never1", "never2", "old", "recent"}));
}

TEST_F(ShortcutSortTest, DatesFallBackToFirstSeenAndLastChanged)
{
    ShortcutItem* a = item("a");
    ShortcutItem* b = item("b");
    a->setFirstSeenAt(base);
    a->setLastChangedAt(base.addDays(5));
    b->setFirstSeenAt(base.addDays(10));
    b->setLastChangedAt(base.addDays(1));
    // Without native dates, a was added at day 0 and b at day 10, while a changed at day 5 and b
    // at day 1. The native dates set below take precedence over these: a then counts as added at
    // day 20, and b as modified at day 30, which flips both orders.
    QList<ShortcutItem*> in{a, b};
    EXPECT_EQ(sorted(ShortcutSort::dateAdded, in, true), (QStringList{"a", "b"}));
    EXPECT_EQ(sorted(ShortcutSort::modified, in, true), (QStringList{"b", "a"}));
    a->setNativeCreatedAt(base.addDays(20));
    b->setNativeModifiedAt(base.addDays(30));
    EXPECT_EQ(sorted(ShortcutSort::dateAdded, in, true), (QStringList{"b", "a"}));
    EXPECT_EQ(sorted(ShortcutSort::modified, in, true), (QStringList{"a", "b"}));
}

TEST_F(ShortcutSortTest, TheListPassedInIsNotChanged)
{
    QList<ShortcutItem*> in{item("b"), item("a")};
    const QList<ShortcutItem*> copy = in;
    ShortcutSort(ShortcutSort::name).sort(in, true);
    EXPECT_EQ(in, copy);
}

// Standard sorting algorithms need a strict rule, one that answers false for equal items in place
// of "less or equal". The two items start out equal under each rule, then b gets a higher run
// count and a last run, which must place a before it.
TEST_F(ShortcutSortTest, RulesOnTheirOwnAreStrict)
{
    ShortcutItem* a = item("x");
    ShortcutItem* b = item("x");
    EXPECT_FALSE(ShortcutSort::libraryOrderThenName(*a, *b));
    EXPECT_FALSE(ShortcutSort::nameOrder(*a, *b));
    EXPECT_FALSE(ShortcutSort::lastRunOrder(*a, *b));
    EXPECT_FALSE(ShortcutSort::intKeyOrder(*a, *b, &ShortcutItem::runCount));
    b->setRunCount(1);
    b->setLastRunAt(base);
    EXPECT_TRUE(ShortcutSort::intKeyOrder(*a, *b, &ShortcutItem::runCount));
    EXPECT_TRUE(ShortcutSort::lastRunOrder(*a, *b));
}

TEST(ShortcutSortKeys, RawValuesDefaultsAndParsing)
{
    // The listed order matters too, since allCases is compared with this list position by
    // position.
    const QStringList raw{"libraryOrder", "name", "dateAdded", "modified", "lastRun", "actionCount", "runCount"};
    QStringList got;
    for (ShortcutSort s : ShortcutSort::allCases()) {
        got.append(s.rawValue());
        EXPECT_EQ(ShortcutSort::fromRawValue(s.rawValue()), s);
        EXPECT_EQ(s.defaultAscending(), s == ShortcutSort::libraryOrder || s == ShortcutSort::name);
    }
    EXPECT_EQ(got, raw);
    // Parsing takes exact strings only: no case folding, no trimming and no shortened names.
    for (const char* bad : {"Name", "date", "", " name", "LIBRARYORDER"})
        EXPECT_FALSE(ShortcutSort::fromRawValue(QString::fromUtf8(bad))) << bad;
}

} // namespace
