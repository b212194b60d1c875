// Feeds arbitrary bytes to the reader of stored smart-list rules: it must give a rule set or
// none, never crash; what it accepts must survive writing and reading back unchanged, and must
// evaluate against items without overflow (huge day counts, extreme numbers).

#include "model/ShortcutItem.h"
#include "model/SmartRules.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto set = SmartRuleSet::fromJson(bytes);
    if (!set)
        return 0;
    auto again = SmartRuleSet::fromJson(set->toJson());
    if (!again || !(*again == *set))
        std::abort();

    static ShortcutItem* plain = [] {
        auto* i = new ShortcutItem(QStringLiteral("A"), QStringLiteral("Caf\u00e9 Timer 2"));
        i->setLastRunAt(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
        i->setColorHex(QStringLiteral("#FF3B30"));
        return i;
    }();
    static ShortcutItem* missing = [] {
        auto* i = new ShortcutItem(QStringLiteral("B"), QString());
        i->setIsMissing(true);
        return i;
    }();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    const QList<ShortcutItem*> items{plain, missing};
    const qsizetype n = set->count(items, now);
    if (n != set->select(items, now).size() || SmartRuleSet::countEach({*set}, items, now).value(0) != n)
        std::abort();
    return 0;
}
