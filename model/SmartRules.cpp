/*
 * Defines rules that select shortcut items, their JSON form and their evaluation. Stored bytes
 * pass through fromJson, which accepts a rule set whole or not at all, and decodeOrDefault
 * replaces a refused one with the default set. For evaluation a SmartRuleMatcher prepares each
 * rule once, with its folded needle and its date cutoff, and then tests items through ItemFields,
 * which reads a field on first use and keeps it. The matching functions of SmartRule and
 * SmartRuleSet build such a matcher, except matchesText, which prepares its needle itself.
 */
#include "model/SmartRules.h"

#include "model/ColorHex.h"
#include "model/LibraryFolder.h"
#include "model/PlainOrder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "model/TextCompare.h"
#include "platform/AsciiText.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

// Enumerations

namespace {
// The field titles, for translation.
struct Texts {
    // Gives this struct a static tr() whose translation context is SmartRule, so the titles are
    // looked up under that name.
    Q_DECLARE_TR_FUNCTIONS(SmartRule)
};
} // namespace

// These titles are for display and may be reworded or translated; the stored form uses rawValue
// instead.
QString SmartRule::title(Field field)
{
    switch (field) {
    case Field::name: return Texts::tr("Name");
    case Field::subtitle: return Texts::tr("Subtitle");
    case Field::notes: return Texts::tr("Notes");
    case Field::nativeFolder: return Texts::tr("Shortcuts Folder");
    case Field::tag: return Texts::tr("Tag");
    case Field::folder: return Texts::tr("Folder");
    case Field::favorite: return Texts::tr("Favorite");
    case Field::acceptsInput: return Texts::tr("Accepts Input");
    case Field::actionCount: return Texts::tr("Action Count");
    case Field::runCount: return Texts::tr("Run Count");
    case Field::dateAdded: return Texts::tr("Date Added");
    case Field::modified: return Texts::tr("Last Modified");
    case Field::lastRun: return Texts::tr("Last Run");
    case Field::color: return Texts::tr("Color");
    case Field::missing: return Texts::tr("Missing from Shortcuts");
    }
    return {};
}

// ruleObject writes these texts into the JSON, so changing one changes the stored form of existing
// rules.
QString SmartRule::rawValue(Field value)
{
    switch (value) {
    case Field::name: return QStringLiteral("name");
    case Field::subtitle: return QStringLiteral("subtitle");
    case Field::notes: return QStringLiteral("notes");
    case Field::nativeFolder: return QStringLiteral("nativeFolder");
    case Field::tag: return QStringLiteral("tag");
    case Field::folder: return QStringLiteral("folder");
    case Field::favorite: return QStringLiteral("favorite");
    case Field::acceptsInput: return QStringLiteral("acceptsInput");
    case Field::actionCount: return QStringLiteral("actionCount");
    case Field::runCount: return QStringLiteral("runCount");
    case Field::dateAdded: return QStringLiteral("dateAdded");
    case Field::modified: return QStringLiteral("modified");
    case Field::lastRun: return QStringLiteral("lastRun");
    case Field::color: return QStringLiteral("color");
    case Field::missing: return QStringLiteral("missing");
    }
    return {};
}

// The text "equals" is also a number operator; the two are kept apart by their JSON keys, textOp
// and numberOp.
QString SmartRule::rawValue(TextOp value)
{
    switch (value) {
    case TextOp::contains: return QStringLiteral("contains");
    case TextOp::notContains: return QStringLiteral("notContains");
    case TextOp::equals: return QStringLiteral("equals");
    case TextOp::beginsWith: return QStringLiteral("beginsWith");
    case TextOp::endsWith: return QStringLiteral("endsWith");
    }
    return {};
}

QString SmartRule::rawValue(NumberOp value)
{
    switch (value) {
    case NumberOp::equals: return QStringLiteral("equals");
    case NumberOp::greaterThan: return QStringLiteral("greaterThan");
    case NumberOp::lessThan: return QStringLiteral("lessThan");
    }
    return {};
}

QString SmartRule::rawValue(DateOp value)
{
    switch (value) {
    case DateOp::withinDays: return QStringLiteral("withinDays");
    case DateOp::notWithinDays: return QStringLiteral("notWithinDays");
    case DateOp::never: return QStringLiteral("never");
    }
    return {};
}

// The list is kept by hand: a new field has to be added here as well as to title, rawValue and the
// matcher's switch.
template <> const QList<SmartRule::Field>& SmartRule::allCases<SmartRule::Field>()
{
    static const QList<Field> all{Field::name, Field::subtitle, Field::notes, Field::nativeFolder, Field::tag,
                                  Field::folder, Field::favorite, Field::acceptsInput, Field::actionCount,
                                  Field::runCount, Field::dateAdded, Field::modified, Field::lastRun,
                                  Field::color, Field::missing};
    return all;
}

template <> const QList<SmartRule::TextOp>& SmartRule::allCases<SmartRule::TextOp>()
{
    static const QList<TextOp> all{TextOp::contains, TextOp::notContains, TextOp::equals, TextOp::beginsWith,
                                   TextOp::endsWith};
    return all;
}

template <> const QList<SmartRule::NumberOp>& SmartRule::allCases<SmartRule::NumberOp>()
{
    static const QList<NumberOp> all{NumberOp::equals, NumberOp::greaterThan, NumberOp::lessThan};
    return all;
}

template <> const QList<SmartRule::DateOp>& SmartRule::allCases<SmartRule::DateOp>()
{
    static const QList<DateOp> all{DateOp::withinDays, DateOp::notWithinDays, DateOp::never};
    return all;
}

// Covers the same ten members that ruleObject writes.
size_t qHash(const SmartRule& r, size_t seed) noexcept
{
    return qHashMulti(seed, r.id, r.field, r.textOp, r.numberOp, r.dateOp, r.boolValue, r.text, r.number, r.days,
                      r.referenceUUID);
}

// The rules are hashed as a sequence, so their order counts.
size_t qHash(const SmartRuleSet& s, size_t seed) noexcept
{
    return qHashMulti(seed, s.matchAll, qHashRange(s.rules.begin(), s.rules.end()), s.sort, s.ascending,
                      s.includeMissing);
}

// JSON form

namespace {

// The reader and the writer share these key names, which keeps both sides of the JSON form in
// step.
const QString kMatchAll = QStringLiteral("matchAll");
const QString kRules = QStringLiteral("rules");
const QString kSort = QStringLiteral("sort");
const QString kAscending = QStringLiteral("ascending");
const QString kIncludeMissing = QStringLiteral("includeMissing");
const QString kId = QStringLiteral("id");
const QString kField = QStringLiteral("field");
const QString kTextOp = QStringLiteral("textOp");
const QString kNumberOp = QStringLiteral("numberOp");
const QString kDateOp = QStringLiteral("dateOp");
const QString kBoolValue = QStringLiteral("boolValue");
const QString kText = QStringLiteral("text");
const QString kNumber = QStringLiteral("number");
const QString kDays = QStringLiteral("days");
const QString kReferenceUUID = QStringLiteral("referenceUUID");

// Qt's accessors convert quietly (a string read as a bool is false), so every reader checks
// the JSON type first and reports a mismatch as none.
std::optional<bool> readBool(const QJsonObject& o, const QString& key)
{
    // A missing key gives an undefined value, which fails the type check too, so absent and
    // mistyped look the same to the caller.
    QJsonValue v = o.value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<QString> readString(const QJsonObject& o, const QString& key)
{
    QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// Whether the JSON text holds an integer literal below -2^63 (outside strings). Qt's parser
// reads such a literal as the nearest double and stores it as -2^63 itself, so a value of
// exactly -2^63 is trusted only when no such literal exists.
bool hasNegativeOverflowLiteral(const QByteArray& raw)
{
    // The digits of 2^63, compared as text because the number itself does not fit a qint64.
    static const QByteArray limit("9223372036854775808");
    bool inString = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (inString) {
            // Skips the escaped character, so that an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '-') {
            qsizetype j = i + 1;
            while (j < raw.size() && raw[j] >= '0' && raw[j] <= '9') ++j;
            const QByteArray digits = raw.mid(i + 1, j - i - 1);
            // A fraction or exponent makes it a real number, which is not the case looked for
            // here.
            const bool integer = j >= raw.size() || (raw[j] != '.' && raw[j] != 'e' && raw[j] != 'E');
            // JSON numbers have no leading zeros, so more digits mean a larger number, and equal
            // lengths compare digit by digit. A minus followed by 9223372036854775809 is caught,
            // while one ending in 808 is -2^63 itself and passes.
            if (integer && (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)))
                return true;
            // The loop's increment then lands on the first character after the digits.
            i = j - 1;
        }
    }
    return false;
}

// A JSON number whose value is a whole number in the signed 64-bit range ("7", "7.0", "7e0");
// fractions and numbers beyond the range fail.
std::optional<qint64> readInt64(const QJsonObject& o, const QString& key, const QByteArray& raw)
{
    QJsonValue v = o.value(key);
    if (!v.isDouble()) return std::nullopt;
    // Integer texts that fit are kept exactly; the parser turns the others into doubles.
    const QVariant exact = v.toVariant();
    if (exact.typeId() == QMetaType::LongLong) {
        const qint64 n = exact.toLongLong();
        // The whole text is scanned only for this one value, so ordinary numbers do not pay for
        // it.
        if (n == std::numeric_limits<qint64>::min() && hasNegativeOverflowLiteral(raw))
            return std::nullopt;
        return n;
    }
    // A double only stands for a whole number where doubles are exact: beyond 2^53 the text
    // may have been rounded, so it cannot be trusted.
    const double d = v.toDouble();
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    // 7.5 fails the trunc test and 1e300 the range test. The range test is negated so that a NaN
    // would fail as well.
    if (!(std::fabs(d) <= exactLimit) || std::trunc(d) != d) return std::nullopt;
    return qint64(d);
}

// None for a missing key, for a value that is not a string, and for a text that names no case.
template <class E> std::optional<E> readEnum(const QJsonObject& o, const QString& key)
{
    auto s = readString(o, key);
    if (!s) return std::nullopt;
    return SmartRule::fromRawValue<E>(*s);
}

// Exactly the 36-character 8-4-4-4-12 form; QUuid alone would also take braces.
std::optional<QUuid> readUuid(const QJsonObject& o, const QString& key)
{
    auto s = readString(o, key);
    if (!s || s->size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Each place is checked by itself: a hyphen at 8, 13, 18 and 23, a hex digit elsewhere.
        if (hyphen ? s->at(i) != QLatin1Char('-') : asciiHexValue(s->at(i)) < 0)
            return std::nullopt;
    }
    QUuid id = QUuid::fromString(*s);
    // QUuid reports a failed parse as a null id, so a null result is accepted only when the text
    // itself spells the null id.
    if (id.isNull() && *s != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// All ten members are required, also those the rule's field does not use. The raw text of the
// whole document is passed along because readInt64 may have to look at how a number was written.
std::optional<SmartRule> readRule(const QJsonValue& value, const QByteArray& raw)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    auto id = readUuid(o, kId);
    auto field = readEnum<SmartRule::Field>(o, kField);
    auto textOp = readEnum<SmartRule::TextOp>(o, kTextOp);
    auto numberOp = readEnum<SmartRule::NumberOp>(o, kNumberOp);
    auto dateOp = readEnum<SmartRule::DateOp>(o, kDateOp);
    auto boolValue = readBool(o, kBoolValue);
    auto text = readString(o, kText);
    auto number = readInt64(o, kNumber, raw);
    auto days = readInt64(o, kDays, raw);
    auto reference = readString(o, kReferenceUUID);
    if (!id || !field || !textOp || !numberOp || !dateOp || !boolValue || !text || !number || !days || !reference)
        return std::nullopt;
    SmartRule r;
    r.id = *id;
    r.field = *field;
    r.textOp = *textOp;
    r.numberOp = *numberOp;
    r.dateOp = *dateOp;
    r.boolValue = *boolValue;
    r.text = *text;
    r.number = *number;
    r.days = *days;
    r.referenceUUID = *reference;
    return r;
}

QJsonObject ruleObject(const SmartRule& r)
{
    QJsonObject o;
    // Without braces this is the 36-character form that readUuid demands.
    o.insert(kId, r.id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(kField, SmartRule::rawValue(r.field));
    o.insert(kTextOp, SmartRule::rawValue(r.textOp));
    o.insert(kNumberOp, SmartRule::rawValue(r.numberOp));
    o.insert(kDateOp, SmartRule::rawValue(r.dateOp));
    o.insert(kBoolValue, r.boolValue);
    o.insert(kText, r.text);
    o.insert(kNumber, r.number);
    o.insert(kDays, r.days);
    o.insert(kReferenceUUID, r.referenceUUID);
    return o;
}

} // namespace

// QJsonObject keeps its keys sorted, so the order of the inserts does not show in the output. The
// rules are an array and keep their order.
QByteArray SmartRuleSet::toJson() const
{
    QJsonArray list;
    for (const SmartRule& r : rules) list.append(ruleObject(r));
    QJsonObject o;
    o.insert(kMatchAll, matchAll);
    o.insert(kRules, list);
    o.insert(kSort, sort.rawValue());
    o.insert(kAscending, ascending);
    o.insert(kIncludeMissing, includeMissing);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Gives none for empty data, a parse error, a root that is not an object, or a member that is
// missing or mistyped. Unknown extra keys are ignored.
std::optional<SmartRuleSet> SmartRuleSet::fromJson(const QByteArray& data)
{
    if (data.isEmpty()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();

    auto matchAll = readBool(o, kMatchAll);
    auto sortText = readString(o, kSort);
    auto ascending = readBool(o, kAscending);
    auto includeMissing = readBool(o, kIncludeMissing);
    const QJsonValue rulesValue = o.value(kRules);
    if (!matchAll || !sortText || !ascending || !includeMissing || !rulesValue.isArray()) return std::nullopt;
    auto sort = ShortcutSort::fromRawValue(*sortText);
    if (!sort) return std::nullopt;

    SmartRuleSet set;
    set.matchAll = *matchAll;
    set.sort = *sort;
    set.ascending = *ascending;
    set.includeMissing = *includeMissing;
    // Leaves only the decoded rules in the result, whatever a default set starts with.
    set.rules.clear();
    const QJsonArray array = rulesValue.toArray();
    set.rules.reserve(array.size());
    for (const QJsonValue& v : array) {
        auto rule = readRule(v, data);
        // One unreadable rule refuses the whole set. Dropping just that rule could widen a
        // match-all selection unnoticed.
        if (!rule) return std::nullopt;
        set.rules.append(*rule);
    }
    return set;
}

// The caller cannot tell a refused text from a stored default set; use fromJson where that
// matters.
SmartRuleSet SmartRuleSet::decodeOrDefault(const QByteArray& data)
{
    if (auto set = fromJson(data))
        return *set;
    return SmartRuleSet();
}

// SmartList's rules

SmartList::SmartList(const QString& name, const SmartRuleSet& rules)
    : SmartList()
{
    setName(name);
    setRules(rules);
}

// Parses the JSON again on every call, so a caller that needs the set repeatedly should keep the
// result.
SmartRuleSet SmartList::rules() const
{
    return SmartRuleSet::decodeOrDefault(rulesData());
}

void SmartList::setRules(const SmartRuleSet& rules)
{
    // Always written, also when equal, so observers of rulesData hear of it.
    setRulesData(rules.toJson());
}

// Evaluation

namespace {

// A day is a fixed 24 hours, 86,400,000 ms, not a calendar day, so a cutoff may shift by an hour
// on the clock across a daylight-saving change.
constexpr qint64 kDayMs = 86400 * qint64(1000);

// now − max(days, 0) days, saturating at the earliest representable instant instead of overflowing.
qint64 cutoffMs(qint64 nowMs, qint64 days)
{
    // For 7 days the span is 604,800,000 ms. Negative days count as 0, which puts the cutoff at
    // now. If either step overflows, the cutoff becomes the smallest value and every date lies
    // within it.
    qint64 span = 0, cutoff = 0;
    if (__builtin_mul_overflow(std::max<qint64>(days, 0), kDayMs, &span)
        || __builtin_sub_overflow(nowMs, span, &cutoff))
        return std::numeric_limits<qint64>::min();
    return cutoff;
}

bool isAscii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Compares exactly, so both sides must already be lower-cased and composed; textMatches passes the
// folded forms.
bool textTest(SmartRule::TextOp op, QStringView value, QStringView needle)
{
    switch (op) {
    case SmartRule::TextOp::contains: return value.contains(needle);
    case SmartRule::TextOp::notContains: return !value.contains(needle);
    case SmartRule::TextOp::equals: return value == needle;
    case SmartRule::TextOp::beginsWith: return value.startsWith(needle);
    case SmartRule::TextOp::endsWith: return value.endsWith(needle);
    }
    return false;
}

inline char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// value (ASCII, any case) against needle (ASCII, lower case) at one position.
bool asciiMatchAt(QStringView value, qsizetype at, QStringView needle)
{
    // There is no range check here: the caller makes sure that the needle fits into the value at
    // this position.
    for (qsizetype i = 0; i < needle.size(); ++i)
        if (asciiLower(value[at + i].unicode()) != needle[i].unicode())
            return false;
    return true;
}

bool asciiContains(QStringView value, QStringView needle)
{
    // Needs a needle that is not empty; textMatches answers blank rule texts before coming here.
    const char16_t first = needle[0].unicode();
    // For "My Shortcut" and "cut" the positions run from 0 to 8, and the match is found at 8, the
    // last place where three characters still fit.
    for (qsizetype at = 0; at + needle.size() <= value.size(); ++at)
        if (asciiLower(value[at].unicode()) == first && asciiMatchAt(value, at, needle))
            return true;
    return false;
}

// Both ASCII: lower-casing and canonical forms are trivial, so compare case-blind in place.
bool asciiTextTest(SmartRule::TextOp op, QStringView value, QStringView needle)
{
    const qsizetype n = needle.size(), v = value.size();
    switch (op) {
    case SmartRule::TextOp::contains: return asciiContains(value, needle);
    case SmartRule::TextOp::notContains: return !asciiContains(value, needle);
    // In this and the next two cases the length is tested first, because asciiMatchAt would
    // otherwise read past the end of a shorter value.
    case SmartRule::TextOp::equals: return v == n && asciiMatchAt(value, 0, needle);
    case SmartRule::TextOp::beginsWith: return v >= n && asciiMatchAt(value, 0, needle);
    case SmartRule::TextOp::endsWith: return v >= n && asciiMatchAt(value, v - n, needle);
    }
    return false;
}

// A value of none means that the event never happened. It counts as not within the days, so
// notWithinDays is the exact opposite of withinDays. A date equal to the cutoff is still within.
bool dateTest(SmartRule::DateOp op, const std::optional<qint64>& value, qint64 cutoff)
{
    switch (op) {
    case SmartRule::DateOp::withinDays: return value && *value >= cutoff;
    case SmartRule::DateOp::notWithinDays: return !value || *value < cutoff;
    case SmartRule::DateOp::never: return !value;
    }
    return false;
}

bool numberTest(SmartRule::NumberOp op, qint64 value, qint64 number)
{
    switch (op) {
    case SmartRule::NumberOp::equals: return value == number;
    case SmartRule::NumberOp::greaterThan: return value > number;
    case SmartRule::NumberOp::lessThan: return value < number;
    }
    return false;
}

// A tested text of an item: as stored, and (unless it is ASCII) lower-cased and composed.
struct TextValue {
    QString raw;
    bool ascii = true;
    // Left empty for ASCII text, so it may be read only when ascii is false.
    QString folded;

    explicit TextValue(const QString& text)
        : raw(text)
        , ascii(isAscii(text))
    {
        if (!ascii) folded = PlainOrder::lowerCanonical(text);
    }
};

// The needle is the rule text trimmed, lower-cased and composed once per pass.
bool textMatches(SmartRule::TextOp op, bool emptyNeedle, bool asciiNeedle, const QString& needle, const TextValue& value)
{
    // A blank rule text holds for every operator, notContains included, so a rule that is not
    // filled in yet excludes nothing.
    if (emptyNeedle)
        return true;
    if (value.ascii) {
        if (!asciiNeedle) // a non-ASCII needle never occurs in an ASCII text
            return op == SmartRule::TextOp::notContains;
        return asciiTextTest(op, value.raw, needle);
    }
    // The value has characters beyond ASCII, so the folded forms are compared; the needle may be
    // ASCII or not.
    return textTest(op, value.folded, needle);
}

// An invalid date stands for the current time, which is how callers leave the moment open.
qint64 nowMs(const QDateTime& now)
{
    return (now.isValid() ? now : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

} // namespace

// Reads an item's fields on first use and keeps them, so several rules, or several matchers, share
// one read. It refers to the item without owning it and does not notice later changes, so it
// should live no longer than one pass over that item.
class SmartRuleMatcher::ItemFields {
public:
    explicit ItemFields(const ShortcutItem& item)
        : m_item(item)
    {
    }

    const ShortcutItem& item() const { return m_item; }
    bool isMissing() { return cached(m_missing, [&] { return m_item.isMissing(); }); }
    const TextValue& text(SmartRule::Field field)
    {
        using F = SmartRule::Field;
        // Any field other than the first three lands in slot 3 and reads the native folder name,
        // so only the four text fields may be asked for.
        const int slot = field == F::name ? 0 : field == F::subtitle ? 1 : field == F::notes ? 2 : 3;
        return cached(m_texts[slot], [&] {
            switch (field) {
            case F::name: return TextValue(m_item.name());
            case F::subtitle: return TextValue(m_item.subtitle());
            case F::notes: return TextValue(m_item.notes());
            default: return TextValue(m_item.nativeFolderName());
            }
        });
    }
    LibraryFolder* folder() { return cached(m_folder, [&] { return m_item.folder(); }); }
    const QList<Tag*>& tags() { return cached(m_tags, [&] { return m_item.tags().value_or(QList<Tag*>()); }); }
    std::optional<qint64> date(SmartRule::Field field)
    {
        using F = SmartRule::Field;
        // The date added and the modified date always give a value; only the last run can be none.
        if (field == F::dateAdded)
            return cached(m_added, [&] { return m_item.addedAt().toMSecsSinceEpoch(); });
        if (field == F::modified)
            return cached(m_modified, [&] { return m_item.modifiedAt().toMSecsSinceEpoch(); });
        return cached(m_lastRun, [&] {
            auto run = m_item.lastRunAt();
            return run ? std::optional<qint64>(run->toMSecsSinceEpoch()) : std::nullopt;
        });
    }
    const QString& colorName()
    {
        return cached(m_color, [&] {
            const RGB rgb = rgbComponents(m_item.colorHex());
            return ::colorName(rgb.red, rgb.green, rgb.blue);
        });
    }

private:
    template <class T, class Read> const T& cached(std::optional<T>& slot, Read read)
    {
        // A slot is filled once and not replaced afterwards, so the returned reference holds as
        // long as this object does.
        if (!slot) slot.emplace(read());
        return *slot;
    }

    const ShortcutItem& m_item;
    std::optional<bool> m_missing;
    std::optional<TextValue> m_texts[4];
    // The optional tells a folder not read yet from a null folder, which is a valid answer.
    std::optional<LibraryFolder*> m_folder;
    std::optional<QList<Tag*>> m_tags;
    std::optional<qint64> m_added, m_modified;
    // The outer optional says whether the date was read, the inner one whether the item ever ran.
    // With a single one, items that never ran would be read again for each rule.
    std::optional<std::optional<qint64>> m_lastRun;
    std::optional<QString> m_color;
};

SmartRuleMatcher::SmartRuleMatcher(const SmartRuleSet& set, const QDateTime& now)
    : m_matchAll(set.matchAll)
    , m_includeMissing(set.includeMissing)
{
    // Taken once, so that all rules of the set measure their days from the same instant.
    const qint64 ms = nowMs(now);
    m_rules.reserve(size_t(set.rules.size()));
    for (const SmartRule& r : set.rules) {
        const QString trimmed = TextCompare::trimHorizontalWhitespace(r.text);
        const QString needle = PlainOrder::lowerCanonical(trimmed);
        // The values follow the member order of Prepared, ending with the two look-up caches,
        // which start empty. The rule text is kept as written beside the needle, because the
        // colour test compares it unchanged.
        m_rules.push_back(Prepared{r.field, r.textOp, r.numberOp, r.dateOp, r.boolValue, trimmed.isEmpty(),
                                   isAscii(needle), needle, r.text, r.number, cutoffMs(ms, r.days),
                                   r.referenceUUID, {}, {}});
    }
}

bool SmartRuleMatcher::matches(const ShortcutItem& item) const
{
    ItemFields fields(item);
    return matches(fields);
}

bool SmartRuleMatcher::matches(ItemFields& item) const
{
    // Checked before the rules, so a rule on missing items can only find any when the set includes
    // them.
    if (!m_includeMissing && item.isMissing())
        return false;
    // Without this a match-any set with no rules would reach the final return with false and
    // select nothing.
    if (m_rules.empty())
        return true;
    for (const Prepared& rule : m_rules) {
        bool holds = matches(rule, item);
        if (m_matchAll && !holds) return false;
        if (!m_matchAll && holds) return true;
    }
    // Reaching this point means that no rule failed in a match-all set, or that none held in a
    // match-any set.
    return m_matchAll;
}

// Tests one rule by itself; the set's matchAll and includeMissing play no part.
bool SmartRuleMatcher::matchesRule(qsizetype index, const ShortcutItem& item) const
{
    ItemFields fields(item);
    return matches(m_rules.at(size_t(index)), fields);
}

bool SmartRuleMatcher::inFolder(const Prepared& rule, ItemFields& item)
{
    LibraryFolder* folder = item.folder();
    // An empty reference asks whether the item is in any folder at all.
    if (rule.referenceUUID.isEmpty())
        return folder != nullptr;
    if (!folder)
        return false;
    // The answer is kept for each folder, so its path is walked once per rule however many items
    // it holds. The matcher must therefore not outlive a change to the folders. These caches are
    // filled from const functions, so one matcher must not be used by two threads at once.
    auto it = rule.folderFound.constFind(folder);
    if (it != rule.folderFound.constEnd())
        return *it;
    bool found = false;
    // The whole path is searched, so the rule also holds for an item in a subfolder whose path
    // contains the wanted folder.
    for (const LibraryFolder* f : folder->path())
        if (f->uuid() == rule.referenceUUID) {
            found = true;
            break;
        }
    rule.folderFound.insert(folder, found);
    return found;
}

bool SmartRuleMatcher::hasTag(const Prepared& rule, ItemFields& item)
{
    // The order of the tags cannot change the answer, so they are not sorted by name here.
    const QList<Tag*>& tags = item.tags();
    if (rule.referenceUUID.isEmpty())
        return !tags.isEmpty();
    // One matching tag is enough. As with folders, a tag matches when the wanted one is anywhere
    // on its path, and the answer is kept for each tag.
    for (const Tag* tag : tags) {
        auto it = rule.tagFound.constFind(tag);
        bool found = false;
        if (it != rule.tagFound.constEnd()) {
            found = *it;
        } else {
            for (const Tag* t : tag->path())
                if (t->uuid() == rule.referenceUUID) {
                    found = true;
                    break;
                }
            rule.tagFound.insert(tag, found);
        }
        if (found)
            return true;
    }
    return false;
}

// Each field uses just the members that concern it; the others are ignored.
bool SmartRuleMatcher::matches(const Prepared& rule, ItemFields& item)
{
    using F = SmartRule::Field;
    const ShortcutItem& i = item.item();
    switch (rule.field) {
    case F::name:
    case F::subtitle:
    case F::notes:
    case F::nativeFolder:
        // A blank rule text holds for every value, so the value need not be read.
        return rule.emptyNeedle
            || textMatches(rule.textOp, false, rule.asciiNeedle, rule.needle, item.text(rule.field));
    case F::favorite: return i.isFavorite() == rule.boolValue;
    case F::acceptsInput: return i.acceptsInput() == rule.boolValue;
    case F::missing: return item.isMissing() == rule.boolValue;
    case F::actionCount: return numberTest(rule.numberOp, i.actionCount(), rule.number);
    case F::runCount: return numberTest(rule.numberOp, i.runCount(), rule.number);
    case F::dateAdded:
    case F::modified:
    case F::lastRun:
        // The operator never can hold only for the last run, since the other two dates always have
        // a value.
        return dateTest(rule.dateOp, item.date(rule.field), rule.cutoffMs);
    // A false boolValue turns the test round. With an empty reference it then finds the items that
    // are in no folder.
    case F::folder: return inFolder(rule, item) == rule.boolValue;
    case F::tag: return hasTag(rule, item) == rule.boolValue;
    // The rule text must equal the colour name exactly; it is neither trimmed nor lower-cased.
    case F::color: return (item.colorName() == rule.text) == rule.boolValue;
    }
    return false;
}

bool SmartRule::matches(const ShortcutItem& item) const
{
    // The invalid date makes the matcher use the current time.
    return matches(item, QDateTime());
}

bool SmartRule::matches(const ShortcutItem& item, const QDateTime& now) const
{
    SmartRuleSet single;
    // Wrapped in a set of one rule, so that a single rule is judged by the same code as a whole
    // set.
    single.rules = {*this};
    single.includeMissing = true;
    return SmartRuleMatcher(single, now).matchesRule(0, item);
}

// Applies the operator and text to a given string, whatever the rule's field is. The needle is
// prepared just as in the matcher's constructor, so a change to one belongs in the other.
bool SmartRule::matchesText(const QString& value) const
{
    const QString trimmed = TextCompare::trimHorizontalWhitespace(text);
    const QString needle = PlainOrder::lowerCanonical(trimmed);
    return textMatches(textOp, trimmed.isEmpty(), isAscii(needle), needle, TextValue(value));
}

// Prepares all rules again on each call; for a list, select and count use one matcher throughout.
bool SmartRuleSet::matches(const ShortcutItem& item) const
{
    return SmartRuleMatcher(*this).matches(item);
}

bool SmartRuleSet::matches(const ShortcutItem& item, const QDateTime& now) const
{
    return SmartRuleMatcher(*this, now).matches(item);
}

// Keeps the input order and passes over null entries. The set's sort and ascending are not applied
// here, so the caller has to sort the result.
QList<ShortcutItem*> SmartRuleSet::select(const QList<ShortcutItem*>& items, const QDateTime& now) const
{
    SmartRuleMatcher m(*this, now);
    QList<ShortcutItem*> out;
    for (ShortcutItem* item : items)
        if (item && m.matches(*item))
            out.append(item);
    return out;
}

// Uses the same test as select, so it equals the size of that result without building the list.
qsizetype SmartRuleSet::count(const QList<ShortcutItem*>& items, const QDateTime& now) const
{
    SmartRuleMatcher m(*this, now);
    qsizetype n = 0;
    for (const ShortcutItem* item : items)
        if (item && m.matches(*item))
            ++n;
    return n;
}

std::vector<bool> SmartRuleMatcher::matchEach(const std::vector<SmartRuleMatcher>& matchers, const ShortcutItem& item)
{
    std::vector<bool> out;
    out.reserve(matchers.size());
    // Shared by all matchers, so a field that several sets test is read once. The result at index
    // i belongs to matchers[i].
    ItemFields fields(item);
    for (const SmartRuleMatcher& matcher : matchers)
        out.push_back(matcher.matches(fields));
    return out;
}

QList<qsizetype> SmartRuleSet::countEach(const QList<SmartRuleSet>& sets, const QList<ShortcutItem*>& items,
                                         const QDateTime& now)
{
    // Settled once for all sets; otherwise each matcher would read the clock itself and the
    // cutoffs could differ slightly.
    const QDateTime at = now.isValid() ? now : QDateTime::currentDateTimeUtc();
    std::vector<SmartRuleMatcher> matchers;
    matchers.reserve(size_t(sets.size()));
    for (const SmartRuleSet& s : sets) matchers.emplace_back(s, at);
    QList<qsizetype> counts(sets.size(), 0);
    // Items form the outer loop so that the fields of one item serve every set before the next
    // item is read.
    for (const ShortcutItem* item : items) {
        if (!item) continue;
        SmartRuleMatcher::ItemFields fields(*item);
        for (size_t i = 0; i < matchers.size(); ++i)
            if (matchers[i].matches(fields))
                ++counts[qsizetype(i)];
    }
    return counts;
}
