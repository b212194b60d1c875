/*
 * Evaluates smart rules against items and checks which ones match, first one rule at a time and
 * then as sets. Small builders fill in the fields that one kind of rule reads and leave the rest
 * at their defaults; setOf joins rules into a set. A set can be asked through matches, select,
 * count or countEach, and the later tests check that these agree and read no more than they need.
 * Date rules get a fixed current time, so results don't drift with the clock.
 */
#include "ModelFixture.h"

#include "model/SmartRules.h"

#include <functional>
#include <limits>

namespace {

using F = SmartRule::Field;
using T = SmartRule::TextOp;

// Passed explicitly as the current time wherever a result depends on it.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

SmartRule textRule(F field, T op, const QString& text)
{
    SmartRule r;
    r.field = field;
    r.textOp = op;
    r.text = text;
    return r;
}

// The days value is passed through as given, so tests can hand over negative and huge counts.
SmartRule dateRule(F field, SmartRule::DateOp op, qint64 days)
{
    SmartRule r;
    r.field = field;
    r.dateOp = op;
    r.days = days;
    return r;
}

// Serves folder and tag rules alike. An empty uuid stands for any folder or any tag, and expected
// set to false turns the rule into its opposite.
SmartRule refRule(F field, const QString& uuid, bool expected)
{
    SmartRule r;
    r.field = field;
    r.referenceUUID = uuid;
    r.boolValue = expected;
    return r;
}

// Replaces the rule that a default set starts with, so setOf({}) really has no rules. The two
// flags are positional: the first picks all or any, the second lets missing items in.
SmartRuleSet setOf(QList<SmartRule> rules, bool matchAll = true, bool includeMissing = false)
{
    SmartRuleSet s;
    s.rules = std::move(rules);
    s.matchAll = matchAll;
    s.includeMissing = includeMissing;
    return s;
}

class SmartRulesEval : public ModelFixture {};

TEST_F(SmartRulesEval, TextOperators)
{
    // The text belongs to the rule and the value to the item; the two are not treated alike, since
    // only the rule's text is trimmed.
    struct Case {
        T op;
        QString text;
        QString value;
        bool expected;
    };
    // Spaces and tabs around the rule's text are dropped, so " Foo " equals FOO, but the value
    // "Foo " keeps its trailing space and doesn't. A line feed is not trimmed: were it dropped,
    // the rule would be blank and match "ab" as well. Both sides are lowered before comparing,
    // which is why the expected results for sigma depend on its place in the word.
    const QList<Case> cases = {
        {T::contains, " \tFoo ", "My food", true},
        {T::equals, " Foo ", "FOO", true},
        {T::equals, " Foo ", "Foo ", false},
        {T::notContains, "x", "", true},
        {T::notContains, "foo", "a FOO b", false},
        {T::beginsWith, "my", "My food", true},
        {T::beginsWith, "food", "My food", false},
        {T::endsWith, "OOD", "My food", true},
        {T::contains, "\n", "a\nb", true},
        {T::contains, "\n", "ab", false},
        // Canonical equivalence: precomposed and combining forms are one text.
        {T::equals, QString::fromUtf8("Cafe\u0301"), QString::fromUtf8("caf\u00e9"), true},
        {T::contains, QString::fromUtf8("\u00c9"), QString::fromUtf8("le\u0301ger"), true},
        {T::contains, QString::fromUtf8("E\u0301"), QString::fromUtf8("L\u00c9GER"), true},
        // No diacritic folding.
        {T::contains, "e", QString::fromUtf8("caf\u00e9"), false},
        // Non-ASCII needle against an ASCII value.
        {T::contains, QString::fromUtf8("\u00fc"), "uber", false},
        {T::notContains, QString::fromUtf8("\u00fc"), "uber", true},
        // Full lower-case mapping of the value (the Kelvin sign lowers to k).
        {T::equals, "k", QString::fromUtf8("\u212a"), true},
        {T::contains, QString::fromUtf8("\u00df"), QString::fromUtf8("Stra\u00dfe"), true},
        // A capital sigma at the end of a word lowers to the final form.
        {T::equals, QString::fromUtf8("\u03bb\u03bf\u03b3\u03bf\u03c2"), QString::fromUtf8("\u039b\u039f\u0393\u039f\u03a3"), true},
        {T::equals, QString::fromUtf8("\u039b\u039f\u0393\u039f\u03a3"), QString::fromUtf8("\u03bb\u03bf\u03b3\u03bf\u03c2"), true},
        {T::endsWith, QString::fromUtf8("\u03bf\u03c3"), QString::fromUtf8("\u039b\u039f\u0393\u039f\u03a3"), false},
        {T::contains, QString::fromUtf8("\u03c3\u03bf"), QString::fromUtf8("\u039f\u03a3\u039f\u03a3"), true},
        // The dotted capital I lowers to i with a combining dot, whatever the locale.
        {T::equals, QString::fromUtf8("i\u0307"), QString::fromUtf8("\u0130"), true},
    };
    for (const Case& c : cases) {
        // Asks twice, once with the bare text and once through an item's name, so a failure of the
        // second alone points to how the rule reads the item.
        SmartRule r = textRule(F::name, c.op, c.text);
        EXPECT_EQ(r.matchesText(c.value), c.expected) << c.text.toStdString() << " / " << c.value.toStdString();
        ShortcutItem* i = item(c.value);
        EXPECT_EQ(r.matches(*i), c.expected) << c.text.toStdString() << " / " << c.value.toStdString();
    }
}

TEST_F(SmartRulesEval, BlankTextMatchesEveryOperator)
{
    ShortcutItem* i = item("anything");
    // A rule whose text is blank sets no condition, even for equals and notContains, which would
    // otherwise reject or accept by comparing with an empty text.
    for (T op : SmartRule::allCases<T>())
        for (const char* blank : {"", "   ", " \t "})
            EXPECT_TRUE(textRule(F::name, op, blank).matches(*i)) << SmartRule::rawValue(op).toStdString();
}

TEST_F(SmartRulesEval, EachTextFieldReadsItsProperty)
{
    // Each property gets its own text, so a rule that read the wrong one would give itself away.
    ShortcutItem* i = item("n");
    i->setSubtitle("the subtitle");
    i->setNotes("some notes");
    i->setNativeFolderName("Starter");
    EXPECT_TRUE(textRule(F::subtitle, T::contains, "subtitle").matches(*i));
    EXPECT_TRUE(textRule(F::notes, T::beginsWith, "some").matches(*i));
    EXPECT_TRUE(textRule(F::nativeFolder, T::equals, "starter").matches(*i));
    EXPECT_FALSE(textRule(F::nativeFolder, T::equals, "notes").matches(*i));
}

TEST_F(SmartRulesEval, FlagsAndCounts)
{
    ShortcutItem* i = item("n");
    i->setIsFavorite(true);
    i->setActionCount(0);
    i->setRunCount(5);
    auto rule = [](F f, bool b, SmartRule::NumberOp op = SmartRule::NumberOp::greaterThan, qint64 n = 0) {
        SmartRule r;
        r.field = f;
        r.boolValue = b;
        r.numberOp = op;
        r.number = n;
        return r;
    };
    // A flag rule matches when the property equals boolValue, so asking for false finds the items
    // without the flag.
    EXPECT_TRUE(rule(F::favorite, true).matches(*i));
    EXPECT_FALSE(rule(F::acceptsInput, true).matches(*i));
    EXPECT_TRUE(rule(F::acceptsInput, false).matches(*i));
    EXPECT_FALSE(rule(F::actionCount, true).matches(*i)) << "greaterThan 0 needs an action";
    // Both comparisons are strict: a count of 0 is neither above nor below 0, and only equals
    // accepts it.
    EXPECT_FALSE(rule(F::actionCount, true, SmartRule::NumberOp::lessThan, 0).matches(*i));
    EXPECT_TRUE(rule(F::actionCount, true, SmartRule::NumberOp::equals, 0).matches(*i));
    EXPECT_TRUE(rule(F::runCount, true, SmartRule::NumberOp::greaterThan, 4).matches(*i));
    EXPECT_TRUE(rule(F::runCount, true, SmartRule::NumberOp::lessThan, 6).matches(*i));
}

TEST_F(SmartRulesEval, DateRulesAtTheDayBoundary)
{
    using D = SmartRule::DateOp;
    // The age is in seconds and may be negative, which puts the date in the future.
    struct Case {
        qint64 agoSeconds; // nativeCreatedAt = now - ago
        D op;
        qint64 days;
        bool expected;
    };
    const qint64 week = 7 * 86400;
    // The limit is now minus the days, and a date exactly on it still counts as within: at 604800
    // seconds 7 days match, one second more and they don't. Negative days act as 0. Taken
    // literally, -5 would put the limit five days ahead, and the date 10 seconds in the future
    // would fall before it and not match. The last count gives 9223372036854720000 seconds, which
    // just fits 64 bits, but not once it is turned into milliseconds.
    const QList<Case> cases = {
        {week - 3600, D::withinDays, 7, true},
        {week + 1, D::withinDays, 7, false},
        {week, D::withinDays, 7, true},
        {week, D::notWithinDays, 7, false},
        {week + 1, D::notWithinDays, 7, true},
        {0, D::withinDays, 0, true},
        {1, D::withinDays, 0, false},
        {1, D::notWithinDays, -5, true},
        {-10, D::withinDays, -5, true},
        {0, D::never, 7, false},
        // Huge day counts saturate at the distant past instead of overflowing.
        {10LL * 365 * 86400 * 1000, D::withinDays, std::numeric_limits<qint64>::max(), true},
        {10LL * 365 * 86400 * 1000, D::notWithinDays, std::numeric_limits<qint64>::max(), false},
        {week, D::withinDays, 106'751'991'167'300LL, true},
    };
    for (const Case& c : cases) {
        ShortcutItem* i = item("n");
        // Computed in milliseconds since the epoch, so a day is always 86400 seconds here and no
        // calendar rule moves the edge.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch() - c.agoSeconds * 1000, Qt::UTC);
        i->setNativeCreatedAt(when);
        i->setNativeModifiedAt(when);
        i->setLastRunAt(when);
        // The same instant is stored behind all three fields, so one table covers each of them.
        for (F f : {F::dateAdded, F::modified, F::lastRun})
            EXPECT_EQ(dateRule(f, c.op, c.days).matches(*i, now), c.expected)
                << SmartRule::rawValue(f).toStdString() << " ago " << c.agoSeconds << " days " << c.days;
    }
}

TEST_F(SmartRulesEval, NeverRunItems)
{
    using D = SmartRule::DateOp;
    ShortcutItem* never = item("never");
    ShortcutItem* ran = item("ran");
    ran->setLastRunAt(now.addDays(-30));
    // An item without a last run counts as outside any span of days, so notWithinDays includes it
    // along with items that ran long ago. Only the never operator separates the two.
    EXPECT_TRUE(dateRule(F::lastRun, D::notWithinDays, 7).matches(*never, now));
    EXPECT_FALSE(dateRule(F::lastRun, D::withinDays, 7).matches(*never, now));
    EXPECT_TRUE(dateRule(F::lastRun, D::never, 7).matches(*never, now));
    EXPECT_FALSE(dateRule(F::lastRun, D::never, 7).matches(*ran, now));
    // An item always has some added and modified date to fall back on, so never can't match these
    // two fields.
    EXPECT_FALSE(dateRule(F::dateAdded, D::never, 7).matches(*never, now));
    EXPECT_FALSE(dateRule(F::modified, D::never, 7).matches(*never, now));
    // Without a native date the item's own first-seen and last-changed times count.
    never->setFirstSeenAt(now.addDays(-1));
    never->setLastChangedAt(now.addDays(-10));
    EXPECT_TRUE(dateRule(F::dateAdded, D::withinDays, 7).matches(*never, now));
    EXPECT_FALSE(dateRule(F::modified, D::withinDays, 7).matches(*never, now));
}

// An item knows only the folder it sits in directly, yet a rule on A must also find what lies in
// Below. The match goes down the tree, not up: an item in Parent is not in A.
TEST_F(SmartRulesEval, FolderRulesReachDownTheTree)
{
    LibraryFolder* parent = folder("Parent");
    LibraryFolder* a = folder("A", parent);
    LibraryFolder* below = folder("Below", a);
    ShortcutItem* inA = item("inA");
    ShortcutItem* inBelow = item("inBelow");
    ShortcutItem* inParent = item("inParent");
    ShortcutItem* loose = item("loose");
    inA->setFolder(a);
    inBelow->setFolder(below);
    inParent->setFolder(parent);
    const QList<ShortcutItem*> all{inA, inBelow, inParent, loose};
    // Wraps a single rule in a set and returns the names in the order of the input list.
    auto select = [&](const SmartRule& r) { return names(setOf({r}).select(all, now)); };
    EXPECT_EQ(select(refRule(F::folder, a->uuid(), true)), (QStringList{"inA", "inBelow"}));
    EXPECT_EQ(select(refRule(F::folder, a->uuid(), false)), (QStringList{"inParent", "loose"}));
    // With an empty uuid the rule asks whether the item is in a folder at all, which splits the
    // four items into three and one.
    EXPECT_EQ(select(refRule(F::folder, "", true)), (QStringList{"inA", "inBelow", "inParent"}));
    EXPECT_EQ(select(refRule(F::folder, "", false)), (QStringList{"loose"}));
    // A uuid that no folder has matches nothing, so its negation matches all four items; it is not
    // treated like the empty uuid.
    EXPECT_EQ(select(refRule(F::folder, "NO-SUCH-FOLDER", true)), QStringList());
    EXPECT_EQ(select(refRule(F::folder, "NO-SUCH-FOLDER", false)).size(), 4);
    EXPECT_EQ(select(refRule(F::folder, a->uuid().toLower(), true)), QStringList()) << "uuids compare exactly";
}

TEST_F(SmartRulesEval, TagRulesReachDownTheTree)
{
    Tag* a = tag("A");
    Tag* child = tag("Child", a);
    Tag* other = tag("Other");
    ShortcutItem* onlyChild = item("onlyChild");
    ShortcutItem* onlyOther = item("onlyOther");
    ShortcutItem* untagged = item("untagged");
    // The item carries just the child tag, so finding it through A shows that the parent tag is
    // inferred and need not be set on the item.
    onlyChild->addTag(child);
    onlyOther->addTag(other);
    const QList<ShortcutItem*> all{onlyChild, onlyOther, untagged};
    auto select = [&](const SmartRule& r) { return names(setOf({r}).select(all, now)); };
    EXPECT_EQ(select(refRule(F::tag, a->uuid(), true)), (QStringList{"onlyChild"}));
    // The negated rule takes in items with other tags as well as items with none.
    EXPECT_EQ(select(refRule(F::tag, a->uuid(), false)), (QStringList{"onlyOther", "untagged"}));
    EXPECT_EQ(select(refRule(F::tag, "", false)), (QStringList{"untagged"}));
    EXPECT_EQ(select(refRule(F::tag, "", true)), (QStringList{"onlyChild", "onlyOther"}));
    EXPECT_EQ(select(refRule(F::tag, child->uuid(), true)), (QStringList{"onlyChild"}));
}

// The rule's text is a colour name, while the item stores a hex value: #FF3B30 answers to Red, and
// an item without a colour to Gray. Names are compared exactly, unlike in text rules, so case and
// spaces count.
TEST_F(SmartRulesEval, ColorRules)
{
    ShortcutItem* none = item("none");
    ShortcutItem* red = item("red");
    red->setColorHex("#FF3B30");
    auto rule = [](const QString& text, bool b) {
        SmartRule r;
        r.field = F::color;
        r.text = text;
        r.boolValue = b;
        return r;
    };
    EXPECT_TRUE(rule("Gray", true).matches(*none));
    EXPECT_FALSE(rule("gray", true).matches(*none));
    EXPECT_TRUE(rule("Red", true).matches(*red));
    EXPECT_TRUE(rule("Gray", false).matches(*red));
    EXPECT_FALSE(rule(" Red", true).matches(*red)) << "no trimming";
}

TEST_F(SmartRulesEval, MissingItemsAndCombination)
{
    ShortcutItem* present = item("present");
    ShortcutItem* missing = item("missing");
    missing->setIsMissing(true);
    const QList<ShortcutItem*> all{present, missing};
    SmartRule isMissing;
    isMissing.field = F::missing;
    isMissing.boolValue = true;
    // Missing items are dropped before any rule counts, so even a rule that asks for them finds
    // none unless includeMissing is set.
    EXPECT_EQ(setOf({isMissing}).count(all, now), 0);
    EXPECT_EQ(names(setOf({isMissing}, true, true).select(all, now)), QStringList{"missing"});
    // No rules means no conditions: each present item matches, and missing ones join in only with
    // the flag.
    EXPECT_EQ(names(setOf({}).select(all, now)), QStringList{"present"});
    EXPECT_EQ(setOf({}, true, true).count(all, now), 2);
    EXPECT_EQ(names(SmartRuleSet().select(all, now)), QStringList{"present"}) << "the default set";

    // For the item named present the first two rules hold and the third doesn't, so a set of all
    // fails with one bad rule and a set of any passes with one good one.
    const SmartRule isP = textRule(F::name, T::beginsWith, "p");
    const SmartRule hasS = textRule(F::name, T::contains, "s");
    const SmartRule none = textRule(F::name, T::equals, "zzz");
    EXPECT_TRUE(setOf({isP, hasS}).matches(*present, now));
    EXPECT_FALSE(setOf({isP, none}).matches(*present, now));
    EXPECT_TRUE(setOf({none, isP}, false).matches(*present, now));
    EXPECT_FALSE(setOf({none, none}, false).matches(*present, now));
    EXPECT_TRUE(setOf({isP, hasS}).matches(*present)) << "at the current time";
}

// Runs five sets over one list and compares four ways of asking with counts fixed in advance.
// Agreement among the ways alone would not do, since they could share a mistake.
TEST_F(SmartRulesEval, EveryWayOfEvaluatingGivesTheCountsTheDataWasBuiltFor)
{
    LibraryFolder* f = folder("F");
    Tag* t = tag("T");
    QList<ShortcutItem*> items;
    // Item i: in F when i is odd, tagged T when i is a multiple of 5, missing when a multiple of
    // 7, named with "café" unless a multiple of 3, last run i days ago.
    for (int i = 0; i < 30; ++i) {
        ShortcutItem* it = item(QStringLiteral("Item %1 %2").arg(i).arg(i % 3 ? "caf\u00e9" : "tea"));
        if (i % 2) it->setFolder(f);
        if (i % 5 == 0) it->addTag(t);
        it->setIsMissing(i % 7 == 0);
        it->setLastRunAt(now.addDays(-i));
        items.append(it);
    }
    SmartRule text = textRule(F::name, T::contains, "CAF\u00c9");
    // The third set needs either of its rules and the fourth is the only one that includes missing
    // items. Item 10 ran exactly ten days ago, so it also checks the inclusive limit.
    const QList<SmartRuleSet> sets{
        SmartRuleSet(),
        setOf({refRule(F::folder, f->uuid(), true), text}),
        setOf({refRule(F::tag, t->uuid(), true), dateRule(F::lastRun, SmartRule::DateOp::withinDays, 10)}, false),
        setOf({refRule(F::folder, "", false)}, true, true),
        setOf({}),
    };
    // Worked out from the rules above by hand, not by any matcher: present items 25; odd and
    // not a multiple of 3 among them 9 (1 5 11 13 17 19 23 25 29); a multiple of 5 or run within
    // 10 days 12 (1-6 8-10 15 20 25, without 0 and 7); without a folder, missing ones included, 15.
    const QList<qsizetype> expected{25, 9, 12, 15, 25};
    // The counts come back in the order of the sets.
    EXPECT_EQ(SmartRuleSet::countEach(sets, items, now), expected);
    for (qsizetype i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i].count(items, now), expected[i]) << i;
        EXPECT_EQ(sets[i].select(items, now).size(), expected[i]) << i;
        qsizetype matched = 0;
        // Goes item by item, which shows that matches applies the missing filter itself and
        // doesn't leave it to the caller.
        for (const ShortcutItem* it : items)
            matched += sets[i].matches(*it, now) ? 1 : 0;
        EXPECT_EQ(matched, expected[i]) << i;
    }
}

TEST_F(SmartRulesEval, EvaluationStopsAtTheFirstRuleThatDecides)
{
    ShortcutItem* i = item("present");
    i->setNotes("notes");
    // The first rule reads only the name and the second only the notes, so a read of the notes
    // proves that the second rule was evaluated.
    const SmartRule failsOnName = textRule(F::name, T::equals, "zzz");
    const SmartRule passesOnName = textRule(F::name, T::contains, "pre");
    const SmartRule readsNotes = textRule(F::notes, T::contains, "notes");
    // The matches field is the answer of the set, and readsSecond tells whether the notes should
    // have been read to reach it.
    struct Case { const char* what; SmartRuleSet set; bool matches; bool readsSecond; };
    const Case cases[] = {
        {"all: the first fails", setOf({failsOnName, readsNotes}, true), false, false},
        {"all: the first passes", setOf({passesOnName, readsNotes}, true), true, true},
        {"any: the first passes", setOf({passesOnName, readsNotes}, false), true, false},
        {"any: the first fails", setOf({failsOnName, readsNotes}, false), true, true},
    };
    for (const Case& c : cases) {
        // The three ways of asking, each watched on its own.
        const std::function<bool()> ways[] = {
            [&] { return c.set.matches(*i, now); },
            [&] { return c.set.count({i}, now) == 1; },
            [&] { return SmartRuleSet::countEach({c.set}, {i}, now).value(0) == 1; },
        };
        for (const auto& ask : ways) {
            // Made anew for each way, before asking, so that reads from an earlier way can't count
            // for this one.
            Observation::Tracker tracker;
            EXPECT_EQ(ask(), c.matches) << c.what;
            // Shows that the tracker does record reads; without it, the check that the notes were
            // not read could pass for nothing.
            EXPECT_TRUE(tracker.hasRead(i, ShortcutItem::Name)) << c.what;
            EXPECT_EQ(tracker.hasRead(i, ShortcutItem::Notes), c.readsSecond) << c.what;
        }
    }
}

} // namespace
