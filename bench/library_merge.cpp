// Full merges of a 10,000-shortcut library reply, with the save: into an empty store, and into
// a store that already holds every shortcut unchanged (only presence is assigned).

#include "integration/LibraryMerge.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

QList<ShortcutSnapshot> makeReply(int count)
{
    QList<ShortcutSnapshot> reply;
    reply.reserve(count);
    for (int i = 0; i < count; ++i) {
        ShortcutSnapshot s;
        s.identifier = QStringLiteral("8F0C2D1E-%1-4A5B-9C6D-7E8F90A1B2C3").arg(i, 4, 10, QLatin1Char('0'));
        s.name = QStringLiteral("Shortcut %1").arg(i);
        s.subtitle = i % 3 ? QStringLiteral("Runs step %1").arg(i) : QString();
        s.colorHex = QStringLiteral("#1E90FF");
        s.acceptsInput = i % 2;
        s.actionCount = 1 + i % 40;
        s.folderName = i % 5 ? QStringLiteral("Folder %1").arg(i % 17) : QString();
        reply.append(s);
    }
    return reply;
}

void BM_MergeIntoEmptyStore(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<ShortcutSnapshot> reply = makeReply(count);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = Persistence::makeContainer(dir.path());
        state.ResumeTiming();
        SyncSummary summary = mergeLibrarySnapshot(reply, container->mainContext());
        benchmark::DoNotOptimize(summary);
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_item"] = benchmark::Counter(double(state.iterations() * count),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MergeUnchanged(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<ShortcutSnapshot> reply = makeReply(count);
    QTemporaryDir dir;
    auto container = Persistence::makeContainer(dir.path());
    ObjectContext& context = container->mainContext();
    mergeLibrarySnapshot(reply, context);
    for (auto _ : state) {
        SyncSummary summary = mergeLibrarySnapshot(reply, context);
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_item"] = benchmark::Counter(double(state.iterations() * count),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_MergeIntoEmptyStore)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeUnchanged)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
