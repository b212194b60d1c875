// The library model at the size of a large library: 10,000 items, 200 nested folders, 100 nested
// tags and 20 smart lists of 3 rules each (folder, tag, text and date rules mixed). Measures what
// the sidebar and a section recompute on every change: all 20 counts, and one sort per key, the
// counts and sorts also at 100,000 items, so their per-item costs compare.

#include "model/LibraryFolder.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "model/ShortcutSort.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"

#include "PerSize.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>


namespace {

// The default library size, and the one used by the benchmarks that take no size argument.
constexpr int kItems = 10000;
constexpr int kFolders = 200;
constexpr int kTags = 100;
constexpr int kLists = 20;

// A name joins two of these words and a number below 500, such as "Photo Backup 37". Two of the
// words carry non-ASCII letters, so text rules and name sorts meet those too.
const QStringList words{"Morning", "Backup", "résumé", "Photo", "Timer", "Clip", "Note", "Focus", "Home", "Work",
                        "Daily", "Export", "Ünicode", "Battery", "Weather", "Music", "Mail", "Share", "Resize", "Log"};

// The container takes ownership of every record inserted; the lists hold plain pointers that are
// valid only while it lives. dir is declared before container, so the container is destroyed first
// and its folder is removed afterwards.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<ObjectContainer> container;
    QList<ShortcutItem*> items;
    QList<LibraryFolder*> folders;
    QList<Tag*> tags;
    QList<SmartList*> lists;
    // A fixed moment instead of the clock, so the "within 30 days" rules select the same items on
    // every run.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

    explicit Library(int itemCount)
    {
        container = Persistence::makeContainer(dir.path());
        ObjectContext& c = container->mainContext();
        // The fixed seed makes the random draws repeat. Adding, dropping or moving a draw shifts
        // all later ones, and figures from before and after then measure different data.
        QRandomGenerator rng(42);
        // Folders: 20 chains of 10, so rules see paths up to 10 deep.
        for (int i = 0; i < kFolders; ++i) {
            // Folder 0 is a root, 1 to 9 each nest in the one before, and 10 starts the next
            // chain. The first pass takes the null branch, so last() is not called on an empty
            // list.
            LibraryFolder* parent = i % 10 ? folders.last() : nullptr;
            folders.append(c.insert(std::make_unique<LibraryFolder>(QStringLiteral("Folder %1").arg(i), parent)));
        }
        for (int i = 0; i < kTags; ++i) {
            Tag* parent = i % 10 ? tags.last() : nullptr;
            tags.append(c.insert(std::make_unique<Tag>(QStringLiteral("Tag %1").arg(i), QStringLiteral("#8E8E93"), parent)));
        }
        for (int i = 0; i < itemCount; ++i) {
            const QString name = words[rng.bounded(words.size())] + QLatin1Char(' ') + words[rng.bounded(words.size())]
                + QStringLiteral(" %1").arg(rng.bounded(500));
            auto* item = c.insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-%1").arg(i), name));
            // Drawn with repeats from 0 up to itemCount - 1, so several items can share a position
            // and a sort by it meets ties.
            item->setLibraryOrder(rng.bounded(itemCount));
            item->setActionCount(rng.bounded(40));
            item->setRunCount(rng.bounded(20));
            item->setIsMissing(rng.bounded(20) == 0);
            // Up to 400 days back; 400 * 86400 is 34,560,000 seconds, well inside the int that
            // bounded takes.
            item->setFirstSeenAt(now.addSecs(-qint64(rng.bounded(400 * 86400))));
            if (rng.bounded(2)) item->setNativeCreatedAt(now.addSecs(-qint64(rng.bounded(400 * 86400))));
            // About two items in three get a last run, spread over 60 days, so a 30-day rule fits
            // roughly a third of all items. The rest keep no date.
            if (rng.bounded(3)) item->setLastRunAt(now.addSecs(-qint64(rng.bounded(60 * 86400))));
            if (rng.bounded(5)) item->setFolder(folders[rng.bounded(kFolders)]);
            QList<Tag*> own;
            // The count, 0 to 3, is drawn once in the loop's initialiser. The same tag can be
            // drawn twice for one item.
            for (int t = rng.bounded(4); t > 0; --t) own.append(tags[rng.bounded(kTags)]);
            item->setTags(own);
            items.append(item);
        }
        for (int l = 0; l < kLists; ++l) {
            SmartRuleSet set;
            set.matchAll = l % 2 == 0;
            // Drops whatever rules a new set starts with, so each list has exactly three.
            set.rules.clear();
            for (int r = 0; r < 3; ++r) {
                SmartRule rule;
                // Neighbouring lists get different mixes: list 0 has folder, tag and name, list 1
                // has tag, name and date, list 2 has name, date and folder.
                switch ((l + r) % 4) {
                case 0:
                    rule.field = SmartRule::Field::folder;
                    rule.referenceUUID = folders[rng.bounded(kFolders)]->uuid();
                    break;
                case 1:
                    rule.field = SmartRule::Field::tag;
                    rule.referenceUUID = tags[rng.bounded(kTags)]->uuid();
                    break;
                case 2:
                    rule.field = SmartRule::Field::name;
                    rule.textOp = SmartRule::TextOp::contains;
                    // Only a name's second word has a space on both sides, so " backup " fits
                    // "Photo Backup 37" but not "Backup Photo 37". The rule text is lower case and
                    // the names are capitalised, so a hit depends on a comparison that ignores
                    // case.
                    rule.text = QStringLiteral(" ") + words[rng.bounded(words.size())].toLower() + QStringLiteral(" ");
                    break;
                case 3:
                    // Date rules fall on r = 1 only when l % 4 is 2, so those lists test dateAdded
                    // and the other date rules test lastRun.
                    rule.field = r % 2 ? SmartRule::Field::dateAdded : SmartRule::Field::lastRun;
                    rule.dateOp = SmartRule::DateOp::withinDays;
                    rule.days = 30;
                    break;
                }
                set.rules.append(rule);
            }
            lists.append(c.insert(std::make_unique<SmartList>(QStringLiteral("List %1").arg(l), set)));
        }
        c.save();
    }
};

Library& library(int size = kItems)
{
    return libraryOfSize<Library>(size);
}

void perItem(benchmark::State& state, qint64 itemsPerIteration)
{
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    // Rate and invert together give seconds per item: 100 iterations of 200,000 items in 2 seconds
    // show as 100 ns. Call this after the timing loop, when iterations() is the final count.
    state.counters["per_item"] = benchmark::Counter(double(state.iterations() * itemsPerIteration),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The sidebar: every smart list's count over all items, rules decoded once per list.
void BM_CountAllSmartLists(benchmark::State& state)
{
    Library& lib = library(int(state.range(0)));
    QList<SmartRuleSet> sets;
    for (SmartList* l : lib.lists) sets.append(l->rules());
    for (auto _ : state) {
        qsizetype total = 0;
        for (const SmartRuleSet& s : sets) total += s.count(lib.items, lib.now);
        benchmark::DoNotOptimize(total);
    }
    // An item here is one shortcut tested against one list, so 10,000 shortcuts count as 200,000.
    perItem(state, qint64(kLists) * state.range(0));
}

// All 20 counts in one pass over the items, each item evaluated against every list in turn.
void BM_CountEachSmartListInOnePass(benchmark::State& state)
{
    Library& lib = library(int(state.range(0)));
    QList<SmartRuleSet> sets;
    for (SmartList* l : lib.lists) sets.append(l->rules());
    for (auto _ : state) {
        QList<qsizetype> counts = SmartRuleSet::countEach(sets, lib.items, lib.now);
        benchmark::DoNotOptimize(counts);
    }
    // Same unit as BM_CountAllSmartLists, so the two per_item figures compare directly.
    perItem(state, qint64(kLists) * state.range(0));
}

// One section's contents: the items of one smart list, then sorted by the list's key.
void BM_SelectAndSortOneList(benchmark::State& state)
{
    Library& lib = library();
    // List 2 requires all of its name, date and folder rules, so few items reach the sort and the
    // time is mostly selection.
    const SmartRuleSet set = lib.lists[2]->rules();
    for (auto _ : state) {
        QList<ShortcutItem*> shown = set.sort.sort(set.select(lib.items, lib.now), set.ascending);
        benchmark::DoNotOptimize(shown);
    }
    perItem(state, kItems);
}

// The same, decoding each list's stored rules inside the pass.
void BM_DecodeAndCountAllSmartLists(benchmark::State& state)
{
    Library& lib = library();
    for (auto _ : state) {
        qsizetype total = 0;
        for (SmartList* l : lib.lists) total += l->rules().count(lib.items, lib.now);
        benchmark::DoNotOptimize(total);
    }
    // Set against BM_CountAllSmartLists at 10,000 shortcuts, the difference is the cost of
    // decoding.
    perItem(state, qint64(kLists) * kItems);
}

// Arguments: sort key, library size.
void BM_Sort(benchmark::State& state)
{
    Library& lib = library(int(state.range(1)));
    const ShortcutSort key = ShortcutSort::allCases()[state.range(0)];
    // The benchmark's name shows only the key's index, so the label names the key.
    state.SetLabel(key.rawValue().toStdString());
    for (auto _ : state) {
        QList<ShortcutItem*> sorted = key.sort(lib.items, key.defaultAscending());
        benchmark::DoNotOptimize(sorted);
    }
    perItem(state, state.range(1));
}

// A new tag given to every item, then the tag deleted (what selecting all and tagging, then
// deleting the tag, does to the records). Per item at both sizes.
void BM_TagEveryItemThenDeleteTheTag(benchmark::State& state)
{
    Library& lib = library(int(state.range(0)));
    ObjectContext& c = lib.container->mainContext();
    for (auto _ : state) {
        // The tag stays out of lib.tags, so the library keeps no pointer to it once it is removed
        // below.
        Tag* tag = c.insert(std::make_unique<Tag>(QStringLiteral("Everywhere"), QStringLiteral("#8E8E93"), nullptr));
        for (ShortcutItem* item : lib.items)
            item->addTag(tag);
        c.remove(tag);
    }
    perItem(state, state.range(0));
}

void BM_FolderOutline(benchmark::State& state)
{
    Library& lib = library();
    for (auto _ : state) {
        auto outline = LibraryFolder::outline(lib.folders);
        benchmark::DoNotOptimize(outline);
    }
    perItem(state, kFolders);
}

} // namespace

BENCHMARK(BM_CountAllSmartLists)->ArgName("shortcuts")->Arg(kItems)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndCountAllSmartLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountEachSmartListInOnePass)->ArgName("shortcuts")->Arg(kItems)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAndSortOneList)->Unit(benchmark::kMillisecond);
// Seven keys by two sizes make 14 runs. The order of the lists must match BM_Sort, which reads the
// key from range(0) and the size from range(1); allCases() needs at least seven entries.
BENCHMARK(BM_Sort)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {kItems, 100000}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagEveryItemThenDeleteTheTag)->ArgName("shortcuts")->Arg(kItems)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderOutline)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv, so a mistyped flag is still there and ends
    // the program before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
