#pragma once

// The smart-list rule language: one rule (SmartRule), a list's rule set (SmartRuleSet), their
// JSON form stored in SmartList::rulesData, and their evaluation against shortcut items.

#include "model/ShortcutSort.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <vector>

class LibraryFolder;
class ShortcutItem;
class Tag;

struct SmartRule {
    // Declaration order is the order of allCases(); raw values (stored texts) equal the case names.
    enum class Field {
        name, subtitle, notes, nativeFolder, tag, folder, favorite, acceptsInput,
        actionCount, runCount, dateAdded, modified, lastRun, color, missing
    };
    enum class TextOp { contains, notContains, equals, beginsWith, endsWith };
    enum class NumberOp { equals, greaterThan, lessThan };
    enum class DateOp { withinDays, notWithinDays, never };

    // Every rule carries all operators and values; only those of its field are used, so
    // switching the field in the editor loses nothing.
    QUuid id = QUuid::createUuid();
    Field field = Field::name;
    TextOp textOp = TextOp::contains;
    NumberOp numberOp = NumberOp::greaterThan;
    DateOp dateOp = DateOp::withinDays;
    bool boolValue = true;
    QString text = QStringLiteral("");
    qint64 number = 0;
    qint64 days = 7;
    // The uuid of a folder (folder field) or a tag (tag field); empty means any.
    QString referenceUUID = QStringLiteral("");

    friend bool operator==(const SmartRule&, const SmartRule&) = default;

    // The field picker's title ("Name", "Shortcuts Folder", ...).
    static QString title(Field field);
    static QString rawValue(Field value);
    static QString rawValue(TextOp value);
    static QString rawValue(NumberOp value);
    static QString rawValue(DateOp value);
    // Exact, case-sensitive match of a case name; anything else gives none.
    template <class E> static std::optional<E> fromRawValue(QStringView text);
    template <class E> static const QList<E>& allCases();

    // Whether this one rule holds for the item, at the current time or at the given one.
    bool matches(const ShortcutItem& item) const;
    bool matches(const ShortcutItem& item, const QDateTime& now) const;
    // The text test of the four text fields against one value.
    bool matchesText(const QString& value) const;
};

size_t qHash(const SmartRule& rule, size_t seed = 0) noexcept;
inline size_t qHash(SmartRule::Field v, size_t seed = 0) noexcept { return ::qHash(int(v), seed); }
inline size_t qHash(SmartRule::TextOp v, size_t seed = 0) noexcept { return ::qHash(int(v), seed); }
inline size_t qHash(SmartRule::NumberOp v, size_t seed = 0) noexcept { return ::qHash(int(v), seed); }
inline size_t qHash(SmartRule::DateOp v, size_t seed = 0) noexcept { return ::qHash(int(v), seed); }

// A smart list's rules. Default-constructed it is the default rule set: match all, one
// default rule (name contains ""), sorted by libraryOrder ascending, missing items excluded;
// that is what a new list starts with and what undecodable rules read as.
struct SmartRuleSet {
    bool matchAll = true;
    QList<SmartRule> rules{SmartRule()};
    ShortcutSort sort = ShortcutSort::libraryOrder;
    bool ascending = true;
    bool includeMissing = false;

    friend bool operator==(const SmartRuleSet& a, const SmartRuleSet& b)
    {
        return a.matchAll == b.matchAll && a.rules == b.rules && a.sort.key() == b.sort.key()
            && a.ascending == b.ascending && a.includeMissing == b.includeMissing;
    }

    // Whether the item belongs to the list. For a whole list of items use select() or count(),
    // which prepare the rules once for the pass.
    bool matches(const ShortcutItem& item) const;
    bool matches(const ShortcutItem& item, const QDateTime& now) const;
    // The matching items in their given order, and their number. An invalid now means the current time.
    QList<ShortcutItem*> select(const QList<ShortcutItem*>& items, const QDateTime& now = QDateTime()) const;
    qsizetype count(const QList<ShortcutItem*>& items, const QDateTime& now = QDateTime()) const;
    // The counts of several rule sets in one pass over the items (as the sidebar shows them):
    // much cheaper than one pass per set, since each item is read while it is at hand.
    static QList<qsizetype> countEach(const QList<SmartRuleSet>& sets, const QList<ShortcutItem*>& items,
                                      const QDateTime& now = QDateTime());

    // The stored JSON form: one compact UTF-8 object.
    QByteArray toJson() const;
    // All or nothing: any missing key, wrong JSON type, unknown case name, bad id or number
    // that is not a signed 64-bit integer gives none.
    static std::optional<SmartRuleSet> fromJson(const QByteArray& data);
    // fromJson, or the default rule set when the bytes cannot be read.
    static SmartRuleSet decodeOrDefault(const QByteArray& data);
};

size_t qHash(const SmartRuleSet& set, size_t seed = 0) noexcept;

// A rule set prepared for one pass over many items at one moment: rule texts are trimmed
// and lower-cased once, date cutoffs computed once, and folder and tag answers remembered
// per folder and tag for the pass. Build a new one for each pass, so edits and the passing
// of time show at the next evaluation.
class SmartRuleMatcher {
public:
    // The fields of one item as the rules read them, each read at most once however many
    // rules and rule sets look at it.
    class ItemFields;

    explicit SmartRuleMatcher(const SmartRuleSet& set, const QDateTime& now = QDateTime());
    bool matches(const ShortcutItem& item) const;
    bool matches(ItemFields& item) const;
    // One rule of the set, by position.
    bool matchesRule(qsizetype index, const ShortcutItem& item) const;
    // Whether the item belongs to each of several sets, reading its fields once for all.
    static std::vector<bool> matchEach(const std::vector<SmartRuleMatcher>& matchers, const ShortcutItem& item);

private:
    struct Prepared {
        SmartRule::Field field;
        SmartRule::TextOp textOp;
        SmartRule::NumberOp numberOp;
        SmartRule::DateOp dateOp;
        bool boolValue;
        bool emptyNeedle;
        bool asciiNeedle;
        QString needle;
        QString text;
        qint64 number;
        qint64 cutoffMs;
        QString referenceUUID;
        mutable QHash<const LibraryFolder*, bool> folderFound;
        mutable QHash<const Tag*, bool> tagFound;
    };
    static bool matches(const Prepared& rule, ItemFields& item);
    static bool inFolder(const Prepared& rule, ItemFields& item);
    static bool hasTag(const Prepared& rule, ItemFields& item);

    bool m_matchAll;
    bool m_includeMissing;
    std::vector<Prepared> m_rules;
};

// Template definitions

template <> const QList<SmartRule::Field>& SmartRule::allCases<SmartRule::Field>();
template <> const QList<SmartRule::TextOp>& SmartRule::allCases<SmartRule::TextOp>();
template <> const QList<SmartRule::NumberOp>& SmartRule::allCases<SmartRule::NumberOp>();
template <> const QList<SmartRule::DateOp>& SmartRule::allCases<SmartRule::DateOp>();

template <class E> std::optional<E> SmartRule::fromRawValue(QStringView text)
{
    for (E value : allCases<E>())
        if (text == rawValue(value))
            return value;
    return std::nullopt;
}
