#pragma once

// The seven orders in which lists of shortcut items are shown, and sorting by them.

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

class ShortcutItem;

class ShortcutSort {
public:
    // Declaration order is the order of allCases(); raw values equal the case names.
    enum Key { libraryOrder, name, dateAdded, modified, lastRun, actionCount, runCount };

    constexpr ShortcutSort(Key key = libraryOrder) : m_key(key) {}
    constexpr operator Key() const { return m_key; }
    constexpr Key key() const { return m_key; }

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Exactly one of the seven raw values (case-sensitive); anything else gives none.
    static std::optional<ShortcutSort> fromRawValue(QStringView text);
    static const QList<ShortcutSort>& allCases();

    // True for libraryOrder and name; the views reset the direction to this on a key change.
    bool defaultAscending() const;

    // A new list in this key's order: a stable ascending sort, and for descending the whole
    // ascending result reversed (so equal items come out in reverse input order).
    QList<ShortcutItem*> sort(const QList<ShortcutItem*>& items, bool ascending) const;
    // The same order from keys made beforehand, one per item (a kept name order's places): a
    // stable ascending sort by them, reversed whole for descending.
    static QList<ShortcutItem*> sortByKeys(const QList<ShortcutItem*>& items, const std::vector<qint64>& keys, bool ascending);
    // The libraryOrder order from orders made beforehand, one per item; `canonicalName(i)` gives
    // item i's name made canonical and is asked only for items whose orders tie.
    static QList<ShortcutItem*> sortByLibraryOrder(const QList<ShortcutItem*>& items, const std::vector<qint64>& orders,
                                                   const std::function<QString(qsizetype)>& canonicalName, bool ascending);
    // The integer every key but name sorts by (name has none: it collates).
    static qint64 integerKey(Key key, const ShortcutItem& item);
    // The name as libraryOrder compares it where orders tie.
    static QString canonicalName(const ShortcutItem& item);

    // The ascending less-than rules on their own (strict: equal keys are not ordered).
    // libraryOrder, ties by name in plain code-point order after canonical normalisation.
    static bool libraryOrderThenName(const ShortcutItem& a, const ShortcutItem& b);
    // The localized standard comparison of the names.
    static bool nameOrder(const ShortcutItem& a, const ShortcutItem& b);
    // lastRunAt, never-run items counting as the distant past.
    static bool lastRunOrder(const ShortcutItem& a, const ShortcutItem& b);
    // One of the two counts, given its getter (&ShortcutItem::actionCount or ::runCount).
    static bool intKeyOrder(const ShortcutItem& a, const ShortcutItem& b, qint64 (ShortcutItem::*field)() const);

private:
    Key m_key;
};

inline size_t qHash(ShortcutSort sort, size_t seed = 0) noexcept
{
    return qHash(sort.rawValue(), seed);
}
