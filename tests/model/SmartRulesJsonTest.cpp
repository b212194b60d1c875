/*
 * Checks how rule sets are written to JSON and read back, and how a stored SmartList uses that
 * form. A sample set with unusual values goes through toJson; the edit helpers parse that output,
 * change one spot and write it out again, and the tests feed the result to fromJson. Reading is
 * all or nothing: one bad value yields no set at all, and a SmartList then shows the default set
 * while its stored bytes stay as they are. The raw names and defaults checked here are part of the
 * stored format.
 */
#include "ModelFixture.h"

#include "model/SmartRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {

// Each value set here differs from the default, so a field lost on the way through JSON can't go
// unnoticed. The text holds a non-ASCII letter, quotes, a backslash and a line feed, which need
// escaping or encoding, and the two integers are the extremes of 64 bits.
SmartRule sampleRule()
{
    SmartRule r;
    r.field = SmartRule::Field::tag;
    r.textOp = SmartRule::TextOp::endsWith;
    r.numberOp = SmartRule::NumberOp::lessThan;
    r.dateOp = SmartRule::DateOp::never;
    r.boolValue = false;
    r.text = QStringLiteral("caf\u00e9 \"quoted\" \\ \n");
    r.number = std::numeric_limits<qint64>::min();
    r.days = std::numeric_limits<qint64>::max();
    r.referenceUUID = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD");
    return r;
}

// The set's own fields also differ from their defaults, and a default rule follows the sample rule
// so that the order of rules can be checked.
SmartRuleSet sampleSet()
{
    SmartRuleSet s;
    s.matchAll = false;
    s.rules = {sampleRule(), SmartRule()};
    s.sort = ShortcutSort::runCount;
    s.ascending = false;
    s.includeMissing = true;
    return s;
}

// Starts from the real output of toJson, so an edited copy differs from accepted data only in what
// the edit touches.
QJsonObject validObject()
{
    return QJsonDocument::fromJson(sampleSet().toJson()).object();
}

QByteArray bytes(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Applies an edit to the first rule of a valid object.
QByteArray withRule(const std::function<void(QJsonObject&)>& edit)
{
    // Qt's JSON values are copied out, not referenced, so the changed rule has to be put back into
    // the array and the array back into the object, or the edit would be lost. The second rule
    // stays valid.
    QJsonObject o = validObject();
    QJsonArray rules = o.value("rules").toArray();
    QJsonObject r = rules[0].toObject();
    edit(r);
    rules[0] = r;
    o.insert("rules", rules);
    return bytes(o);
}

// Like withRule, but for the keys of the set itself.
QByteArray withSet(const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject o = validObject();
    edit(o);
    return bytes(o);
}

TEST(SmartRulesJson, RoundTripKeepsEveryFieldAndRuleOrder)
{
    const SmartRuleSet set = sampleSet();
    auto back = SmartRuleSet::fromJson(set.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, set);
    // The ids are compared one by one, so the test holds whether or not equality of sets takes
    // them into account.
    EXPECT_EQ(back->rules[0].id, set.rules[0].id);
    EXPECT_EQ(back->rules[1].id, set.rules[1].id);
}

TEST(SmartRulesJson, WrittenFormIsCompactWithUpperCaseIdsAndCaseNames)
{
    const QByteArray json = sampleSet().toJson();
    // The sample text contains a line feed, so this also shows that it is written as an escape and
    // not as a raw byte.
    EXPECT_FALSE(json.contains('\n'));
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    // QJsonObject lists its keys sorted, so this fixes which keys exist, not the order in which
    // they are written.
    EXPECT_EQ(o.keys(), (QStringList{"ascending", "includeMissing", "matchAll", "rules", "sort"}));
    EXPECT_EQ(o.value("sort").toString(), "runCount");
    const QJsonObject r = o.value("rules").toArray()[0].toObject();
    EXPECT_EQ(r.keys().size(), 10);
    const QString id = r.value("id").toString();
    // 32 hex digits and 4 hyphens make 36 characters, which leaves no room for braces.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(r.value("field").toString(), "tag");
    EXPECT_EQ(r.value("textOp").toString(), "endsWith");
    EXPECT_EQ(r.value("numberOp").toString(), "lessThan");
    EXPECT_EQ(r.value("dateOp").toString(), "never");
    // 64-bit integers survive exactly, beyond what a double holds.
    EXPECT_TRUE(json.contains("\"number\":-9223372036854775808"));
    // As a double this value would round to 9223372036854775808, one more than 64 signed bits can
    // hold.
    EXPECT_TRUE(json.contains("\"days\":9223372036854775807"));
}

TEST(SmartRulesJson, AcceptableVariations)
{
    struct Case {
        const char* what;
        QByteArray json;
    };
    // Unknown keys are ignored at both levels, and an id is read in either case although it is
    // written in upper case.
    const QList<Case> cases = {
        {"extra keys", withSet([](QJsonObject& o) { o.insert("version", 3); })},
        {"extra rule key", withRule([](QJsonObject& r) { r.insert("comment", "x"); })},
        {"lower-case id", withRule([](QJsonObject& r) { r.insert("id", r.value("id").toString().toLower()); })},
        {"whole number written as 7.0", withRule([](QJsonObject& r) { r.insert("days", 7.0); })},
        {"empty rules", withSet([](QJsonObject& o) { o.insert("rules", QJsonArray()); })},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SmartRuleSet::fromJson(c.json)) << c.what;
    // An empty list of rules is valid and stays empty; it is not replaced by the default rule.
    auto empty = SmartRuleSet::fromJson(withSet([](QJsonObject& o) { o.insert("rules", QJsonArray()); }));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rules.isEmpty());
    // Reordered keys and escapes that JSON allows either way.
    auto hand = SmartRuleSet::fromJson(R"({"sort":"name","rules":[{"text":"\u0041b","referenceUUID":"","number":1,
        "days":2,"boolValue":true,"dateOp":"never","numberOp":"equals","textOp":"equals","field":"notes",
        "id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}],"includeMissing":false,"ascending":true,"matchAll":true})");
    ASSERT_TRUE(hand);
    // In the raw string the escape reaches the JSON parser undecoded, and the parser turns it into
    // A.
    EXPECT_EQ(hand->rules[0].text, "Ab");
    EXPECT_EQ(hand->sort, ShortcutSort::name);
    EXPECT_EQ(hand->rules[0].field, SmartRule::Field::notes);
}

TEST(SmartRulesJson, MalformedDataFallsBackAsAWhole)
{
    struct Case {
        const char* what;
        QByteArray json;
    };
    // Each edited case breaks one thing in otherwise valid data, so the rejection can be put down
    // to it. Types are never converted: the text "5" is no number and 1 is no boolean. Missing
    // keys are not filled with defaults, enumeration names must match exactly, and an id needs its
    // hyphens and no braces. 1e19 is whole but above the 64-bit maximum of about 9.22e18.
    const QList<Case> cases = {
        {"empty", QByteArray()},
        {"not JSON", "hello"},
        {"array at top", "[]"},
        {"truncated", sampleSet().toJson().chopped(1)},
        {"missing includeMissing", withSet([](QJsonObject& o) { o.remove("includeMissing"); })},
        {"missing referenceUUID", withRule([](QJsonObject& r) { r.remove("referenceUUID"); })},
        {"field given as its title", withRule([](QJsonObject& r) { r.insert("field", "Name"); })},
        {"field in other case", withRule([](QJsonObject& r) { r.insert("field", "NAME"); })},
        {"sort in other case", withSet([](QJsonObject& o) { o.insert("sort", "LibraryOrder"); })},
        {"unknown text operator", withRule([](QJsonObject& r) { r.insert("textOp", "matches"); })},
        {"number as string", withRule([](QJsonObject& r) { r.insert("number", "5"); })},
        {"days as string", withRule([](QJsonObject& r) { r.insert("days", "7"); })},
        {"boolValue as string", withRule([](QJsonObject& r) { r.insert("boolValue", "true"); })},
        {"boolValue as number", withRule([](QJsonObject& r) { r.insert("boolValue", 1); })},
        {"matchAll as string", withSet([](QJsonObject& o) { o.insert("matchAll", "false"); })},
        {"text as null", withRule([](QJsonObject& r) { r.insert("text", QJsonValue::Null); })},
        {"text as number", withRule([](QJsonObject& r) { r.insert("text", 3); })},
        {"fractional days", withRule([](QJsonObject& r) { r.insert("days", 1.5); })},
        {"days beyond 64 bits", withRule([](QJsonObject& r) { r.insert("days", 1e19); })},
        {"id in braces", withRule([](QJsonObject& r) { r.insert("id", "{" + r.value("id").toString() + "}"); })},
        {"id not a UUID", withRule([](QJsonObject& r) { r.insert("id", "not-a-uuid"); })},
        {"id without hyphens", withRule([](QJsonObject& r) { r.insert("id", r.value("id").toString().remove('-')); })},
        {"rule not an object", withSet([](QJsonObject& o) { o.insert("rules", QJsonArray{1}); })},
        {"rules an object", withSet([](QJsonObject& o) { o.insert("rules", QJsonObject()); })},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(SmartRuleSet::fromJson(c.json)) << c.what;
    // Integer texts at and beyond the 64-bit bounds.
    auto days = [](const char* text) {
        // The marker 12345 is swapped in the written text because a JSON object in memory couldn't
        // carry integers beyond 64 bits unchanged.
        QByteArray j = withRule([](QJsonObject& r) { r.insert("days", 12345); });
        return SmartRuleSet::fromJson(j.replace("12345", text));
    };
    EXPECT_FALSE(days("9223372036854775808"));
    // Wrapped to 64 bits, this would become 776627963145224191, a plausible positive number, so
    // looking for a changed sign wouldn't reveal the overflow.
    EXPECT_FALSE(days("19223372036854775807"));
    EXPECT_FALSE(days("-9223372036854775809"));
    ASSERT_TRUE(days("9223372036854775807"));
    EXPECT_EQ(days("9223372036854775807")->rules[0].days, std::numeric_limits<qint64>::max());
    EXPECT_EQ(days("-9223372036854775808")->rules[0].days, std::numeric_limits<qint64>::min());
    // This is 2^53 + 1, the first whole number a double can't hold; it would come back as
    // 9007199254740992.
    EXPECT_EQ(days("9007199254740993")->rules[0].days, 9007199254740993) << "no trip through a double";
}

TEST(SmartRulesJson, HostileInputReadsAsDefault)
{
    // Nesting this deep must end in a refusal, not in running out of stack.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(SmartRuleSet::fromJson(deep));
    QByteArray huge = sampleSet().toJson();
    // Puts 4194304 letters in front of the existing text. The sample text has 17 characters, so
    // the first rule should read back with 4194321, neither cut nor trimmed.
    huge.replace("\"text\":\"", "\"text\":\"" + QByteArray(4 << 20, 'a'));
    auto big = SmartRuleSet::fromJson(huge);
    ASSERT_TRUE(big) << "a long text is still a text";
    EXPECT_EQ(big->rules[0].text.size(), (4 << 20) + sampleRule().text.size());
    // The bytes FF and FE never occur in UTF-8, and here they stand where a value is expected.
    EXPECT_FALSE(SmartRuleSet::fromJson(QByteArray("{\"matchAll\":\xff\xfe}")));
}

// Unreadable data is shown as this set, so its values decide what a user then sees. Its one rule
// has an empty text, which sets no condition, so the set matches whatever is not missing.
TEST(SmartRulesJson, DefaultRuleSet)
{
    const SmartRuleSet d;
    EXPECT_TRUE(d.matchAll);
    ASSERT_EQ(d.rules.size(), 1);
    EXPECT_EQ(d.sort, ShortcutSort::libraryOrder);
    EXPECT_TRUE(d.ascending);
    EXPECT_FALSE(d.includeMissing);
    const SmartRule& r = d.rules[0];
    EXPECT_FALSE(r.id.isNull());
    EXPECT_EQ(r.field, SmartRule::Field::name);
    EXPECT_EQ(r.textOp, SmartRule::TextOp::contains);
    EXPECT_EQ(r.numberOp, SmartRule::NumberOp::greaterThan);
    EXPECT_EQ(r.dateOp, SmartRule::DateOp::withinDays);
    EXPECT_TRUE(r.boolValue);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(r.days, 7);
    EXPECT_EQ(r.referenceUUID, "");
    // Each default set gets a new rule id, so two of them can't be told equal by id.
    EXPECT_NE(SmartRuleSet().rules[0].id, d.rules[0].id);
}

TEST(SmartRulesJson, EnumerationsTitlesAndRawValues)
{
    // A new field must be added to this count and to the titles below, which are compared in the
    // order of allCases.
    EXPECT_EQ(SmartRule::allCases<SmartRule::Field>().size(), 15);
    QStringList titles;
    for (auto f : SmartRule::allCases<SmartRule::Field>()) {
        titles.append(SmartRule::title(f));
        // The raw value is what gets stored, while the title is only for display. Changing a raw
        // value would make saved rules that use it unreadable.
        EXPECT_EQ(SmartRule::fromRawValue<SmartRule::Field>(SmartRule::rawValue(f)), f);
    }
    EXPECT_EQ(titles, (QStringList{"Name", "Subtitle", "Notes", "Shortcuts Folder", "Tag", "Folder", "Favorite",
                                   "Accepts Input", "Action Count", "Run Count", "Date Added", "Last Modified",
                                   "Last Run", "Color", "Missing from Shortcuts"}));
    QStringList ops;
    for (auto op : SmartRule::allCases<SmartRule::TextOp>()) ops.append(SmartRule::rawValue(op));
    EXPECT_EQ(ops, (QStringList{"contains", "notContains", "equals", "beginsWith", "endsWith"}));
    ops.clear();
    for (auto op : SmartRule::allCases<SmartRule::NumberOp>()) ops.append(SmartRule::rawValue(op));
    EXPECT_EQ(ops, (QStringList{"equals", "greaterThan", "lessThan"}));
    ops.clear();
    for (auto op : SmartRule::allCases<SmartRule::DateOp>()) ops.append(SmartRule::rawValue(op));
    EXPECT_EQ(ops, (QStringList{"withinDays", "notWithinDays", "never"}));
    // The lookup is exact, so a capital letter is enough to find nothing.
    EXPECT_FALSE(SmartRule::fromRawValue<SmartRule::DateOp>(u"Never"));
}

class SmartListRules : public ModelFixture {};

TEST_F(SmartListRules, NewListStoresItsRulesAndDefaults)
{
    const SmartRuleSet rules = sampleSet();
    // The context takes ownership of the list and hands back a plain pointer, which the test must
    // not delete.
    auto* list = context().insert(std::make_unique<SmartList>(QStringLiteral("  Work "), rules));
    // The name is kept as given, with its outer spaces.
    EXPECT_EQ(list->name(), "  Work ");
    EXPECT_EQ(list->symbolName(), "sparkles");
    EXPECT_EQ(list->colorHex(), "#AF52DE");
    EXPECT_EQ(list->sortOrder(), 0);
    EXPECT_FALSE(list->rulesData().isEmpty());
    EXPECT_EQ(list->rules(), rules);
    context().save();
}

TEST_F(SmartListRules, UnreadableDataReadsTheDefaultSetWithFreshIds)
{
    auto* list = context().insert(std::make_unique<SmartList>(QStringLiteral("x"), sampleSet()));
    list->setRulesData(QByteArray());
    // Unreadable data is replaced by a new default set on each read, so rule ids from one read
    // can't be looked up in another.
    const SmartRuleSet a = list->rules(), b = list->rules();
    EXPECT_EQ(a.rules.size(), 1);
    EXPECT_NE(a.rules[0].id, b.rules[0].id);
    // A new default set has an id of its own, so the one just read is copied over before comparing
    // everything else.
    SmartRuleSet expected;
    expected.rules[0].id = a.rules[0].id;
    EXPECT_EQ(a, expected);
    // This is well-formed JSON, but the flag has the wrong type and the other keys are absent, so
    // the default set is used as a whole.
    list->setRulesData("{\"matchAll\":\"yes\"}");
    EXPECT_EQ(list->rules().rules.size(), 1);
    EXPECT_EQ(list->rulesData(), "{\"matchAll\":\"yes\"}") << "reading writes nothing back";
}

// Writing rules equal to the stored ones is not skipped as a no-op; observers still hear of it
// once.
TEST_F(SmartListRules, WritingEqualRulesStillNotifies)
{
    auto* list = context().insert(std::make_unique<SmartList>(QStringLiteral("x"), sampleSet()));
    int writes = 0;
    // Connected after the insert, so signals from creating the list don't count, and filtered to
    // this list's rules data so that other changes don't either.
    QObject::connect(&context(), &ObjectContext::objectChanged, [&](StoredObject* o, int p) {
        if (o == list && p == SmartList::RulesData) ++writes;
    });
    list->setRules(list->rules());
    EXPECT_EQ(writes, 1);
}

} // namespace
