// The sidebar of a 10,000- and a 100,000-item library with 200 folders, 100 tags and 20 smart
// lists: its groups and every count counted afresh, and the widget's reload after one shortcut
// changed (what a window does once per turn in which records changed) and after a sync wrote
// every shortcut. The per-item figure
// divides by the library size, so the two sizes compare directly.

#include "model/LibraryFolder.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"
#include "organise/SidebarContents.h"
#include "organise/SidebarCountCache.h"
#include "organise/SidebarView.h"

#include "GeneratedLibrary.h"
#include "PerSize.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

namespace {

constexpr int smartListCount = 20;

struct Library : GeneratedLibrary {
    explicit Library(int itemCount)
        : GeneratedLibrary(itemCount)
    {
        ObjectContext& ctx = context();
        // Twenty lists of mixed rules: text, folder subtree, tag subtree, counts and dates.
        for (int l = 0; l < smartListCount; ++l) {
            SmartRuleSet rules;
            rules.matchAll = l % 2 == 0;
            SmartRule text;
            text.text = QString::number(l % 10);
            SmartRule folder;
            folder.field = SmartRule::Field::folder;
            folder.referenceUUID = folders[(l * 10) % folders.size()]->uuid();
            SmartRule tag;
            tag.field = SmartRule::Field::tag;
            tag.referenceUUID = tags[(l * 10) % tags.size()]->uuid();
            SmartRule runs;
            runs.field = SmartRule::Field::runCount;
            runs.number = l % 13;
            SmartRule date;
            date.field = SmartRule::Field::lastRun;
            date.days = 1 + l;
            rules.rules = {text, folder, tag, runs, date};
            auto* list = ctx.insert(std::make_unique<SmartList>(QStringLiteral("List %1").arg(l), rules));
            list->setSortOrder(l);
        }
        ctx.save();
    }
};

void perItem(benchmark::State& state)
{
    state.counters["per_item"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate
                                                                              | benchmark::Counter::kInvert);
}

// Fetch, every count and every row: one sidebar rebuild.
void BM_SidebarContents(benchmark::State& state)
{
    ObjectContext& ctx = libraryOfSize<Library>(int(state.range(0))).container->mainContext();
    const QColor accent(Qt::blue);
    for (auto _ : state)
        benchmark::DoNotOptimize(SidebarContents::build(SidebarInputs::fetch(ctx), accent));
    perItem(state);
}

// Only the counts, the one pass over the shortcuts and the smart lists' rule sets.
void BM_SidebarCounts(benchmark::State& state)
{
    ObjectContext& ctx = libraryOfSize<Library>(int(state.range(0))).container->mainContext();
    const SidebarInputs in = SidebarInputs::fetch(ctx);
    for (auto _ : state)
        benchmark::DoNotOptimize(SidebarCounts::compute(in));
    perItem(state);
}

// The widget's reload after a change it does not show: the rows are compared and kept.
void BM_SidebarReloadUnchanged(benchmark::State& state)
{
    ObjectContext& ctx = libraryOfSize<Library>(int(state.range(0))).container->mainContext();
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    for (auto _ : state)
        view.reload();
    perItem(state);
}

// The widget's reload after one shortcut changed: its counts are taken back and counted again.
void BM_SidebarReloadOneChanged(benchmark::State& state)
{
    ObjectContext& ctx = libraryOfSize<Library>(int(state.range(0))).container->mainContext();
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    const QList<ShortcutItem*> items = ctx.fetch<ShortcutItem>();
    qsizetype next = 0;
    for (auto _ : state) {
        ShortcutItem* item = items[next++ % items.size()];
        item->setIsFavorite(!item->isFavorite());
        view.reload();
    }
    perItem(state);
    state.counters["full_counts"] = view.countCache().fullCounts();
}

// The widget's reload after a sync wrote every shortcut: with what each held (nothing to count
// again), or with every name changed (each shortcut's text rules read again).
void reloadAfterRewritingAll(benchmark::State& state, bool rename)
{
    ObjectContext& ctx = libraryOfSize<Library>(int(state.range(0))).container->mainContext();
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    const QList<ShortcutItem*> items = ctx.fetch<ShortcutItem>();
    int round = 0;
    qint64 longest = 0;
    qint64 slices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (ShortcutItem* item : items) {
            item->setName(rename ? QStringLiteral("Round %1 %2").arg(round).arg(item->persistentId()) : item->name());
            item->setIsMissing(item->isMissing());
            item->setNativeFolderName(item->nativeFolderName());
            item->setActionCount(item->actionCount());
        }
        state.ResumeTiming();
        // Every turn counts a slice, from the coalesced change on; the longest turn is what holds the loop.
        do {
            QElapsedTimer clock;
            clock.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, clock.nsecsElapsed());
            ++slices;
        } while (view.countCache().pending());
    }
    perItem(state);
    state.counters["full_counts"] = view.countCache().fullCounts();
    state.counters["slices"] = double(slices) / double(state.iterations());
    state.counters["longest_slice_ms"] = double(longest) / 1e6;
}
void BM_SidebarReloadAfterUnchangedSync(benchmark::State& state) { reloadAfterRewritingAll(state, false); }
void BM_SidebarReloadAfterAllRenamed(benchmark::State& state) { reloadAfterRewritingAll(state, true); }

// The widget's reload after a folder was renamed: its row changes, no count does.
void BM_SidebarReloadFolderRenamed(benchmark::State& state)
{
    ObjectContext& ctx = libraryOfSize<Library>(int(state.range(0))).container->mainContext();
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    LibraryFolder* folder = ctx.fetch<LibraryFolder>().first();
    const QString name = folder->name();
    int round = 0;
    for (auto _ : state) {
        folder->setName(name + QString::number(++round % 2));
        view.reload();
    }
    folder->setName(name);
    perItem(state);
    state.counters["full_counts"] = view.countCache().fullCounts();
}

} // namespace

BENCHMARK(BM_SidebarContents)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarCounts)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarReloadUnchanged)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarReloadOneChanged)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarReloadAfterUnchangedSync)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarReloadAfterAllRenamed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarReloadFolderRenamed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
