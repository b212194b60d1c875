// Full merges of a library reply of 10,000 and of 100,000 shortcuts, with the save: into an empty
// store, into a store that already holds every shortcut unchanged (only presence is assigned),
// and with every name changed; import batches of 100; and new shortcuts that all share one name.
// Per-item costs at both sizes compare: a step whose cost grows faster than the library shows as
// a larger per-item figure at the larger size.

#include "integration/LibraryMerge.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

QList<ShortcutSnapshot> makeReply(int count, const QString& namePrefix = QStringLiteral("Shortcut"))
{
    QList<ShortcutSnapshot> reply;
    reply.reserve(count);
    for (int i = 0; i < count; ++i) {
        ShortcutSnapshot s;
        s.identifier = QStringLiteral("8F0C2D1E-%1-4A5B-9C6D-7E8F90A1B2C3").arg(i, 4, 10, QLatin1Char('0'));
        s.name = QStringLiteral("%1 %2").arg(namePrefix).arg(i);
        s.subtitle = i % 3 ? QStringLiteral("Runs step %1").arg(i) : QString();
        s.colorHex = QStringLiteral("#1E90FF");
        s.acceptsInput = i % 2;
        s.actionCount = 1 + i % 40;
        s.folderName = i % 5 ? QStringLiteral("Folder %1").arg(i % 17) : QString();
        reply.append(s);
    }
    return reply;
}

void perItem(benchmark::State& state, qint64 itemsPerIteration)
{
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    state.counters["per_item"] = benchmark::Counter(double(state.iterations() * itemsPerIteration),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A store that has merged the reply once.
struct SyncedStore {
    QTemporaryDir dir;
    std::unique_ptr<ObjectContainer> container = Persistence::makeContainer(dir.path());
    explicit SyncedStore(const QList<ShortcutSnapshot>& reply) { mergeLibrarySnapshot(reply, context()); }
    ObjectContext& context() { return container->mainContext(); }
};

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
    perItem(state, count);
}

void BM_MergeUnchanged(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<ShortcutSnapshot> reply = makeReply(count);
    SyncedStore store(reply);
    ObjectContext& context = store.context();
    for (auto _ : state) {
        SyncSummary summary = mergeLibrarySnapshot(reply, context);
        benchmark::DoNotOptimize(summary);
    }
    perItem(state, count);
}

// Every name changed, alternately to one prefix and back, so each merge renames every record.
void BM_MergeAllRenamed(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<ShortcutSnapshot> replies[2] = {makeReply(count), makeReply(count, QStringLiteral("Renamed"))};
    SyncedStore store(replies[0]);
    ObjectContext& context = store.context();
    int round = 0;
    for (auto _ : state) {
        SyncSummary summary = mergeLibrarySnapshot(replies[++round % 2], context);
        benchmark::DoNotOptimize(summary);
    }
    perItem(state, count);
}

// The helper shortcut's imports: batches of 100 unchanged shortcuts, one after another, on
// lookup tables kept from batch to batch as the merge line keeps them. Per imported shortcut, at both library sizes.
void BM_ImportBatchesOf100(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<ShortcutSnapshot> reply = makeReply(count);
    SyncedStore store(reply);
    ObjectContext& context = store.context();
    LookupTables lookup(context);
    AdoptionsInRun run;
    qsizetype next = 0;
    for (auto _ : state) {
        ImportMerge(context, reply.mid(next, 100), QDateTime::currentDateTimeUtc(), &run, &lookup)
            .step(std::chrono::nanoseconds::max());
        next = (next + 100) % count;
    }
    perItem(state, 100);
}

// New shortcuts with identifiers of their own and one name, as a first import of a library of
// copies: each must be found to have no same-name record to take over without looking through
// those made before it.
void BM_NewShortcutsSharingOneName(benchmark::State& state)
{
    const int count = int(state.range(0));
    QList<ShortcutSnapshot> reply = makeReply(count);
    for (ShortcutSnapshot& s : reply)
        s.name = QStringLiteral("Copy");
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = Persistence::makeContainer(dir.path());
        state.ResumeTiming();
        mergeImportedSnapshots(reply, container->mainContext(), QDateTime::currentDateTimeUtc());
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    perItem(state, count);
}

} // namespace

BENCHMARK(BM_NewShortcutsSharingOneName)->ArgName("shortcuts")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBatchesOf100)->ArgName("shortcuts")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeIntoEmptyStore)->ArgName("shortcuts")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeUnchanged)->ArgName("shortcuts")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeAllRenamed)->ArgName("shortcuts")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
