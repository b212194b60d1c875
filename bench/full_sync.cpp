// A full sync of 10,000 shortcuts through the stand-in Shortcuts app: split into running the
// library script in the scripting target, parsing its reply, and merging and saving; whole, as
// the controller runs it (queue hand-over and event loop included); and the fetch alone, taken
// apart: the stand-in reading its library file, answering the script, the bridge parsing the
// reply, and the round trip through the bridge's queue.

#include "integration/LibraryMerge.h"
#include "integration/LibrarySyncController.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include "StandInLibraryJson.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

constexpr int shortcutCount = 10000;
struct StandIn {
    QTemporaryDir dir;
    std::shared_ptr<StandInShortcutsApp> app;

    StandIn()
    {
        QFile file(dir.filePath(QStringLiteral("library.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(BenchLibrary::libraryJson(shortcutCount)) < 0)
            std::abort();
        file.close();
        app = std::make_shared<StandInShortcutsApp>(dir.path());
    }

    QString folder() const { return dir.path(); }

    EventDescriptor reply() const
    {
        ScriptHostResult result = app->execute(ShortcutsEventsBridge::libraryScript());
        if (result.status != ScriptHostResult::Status::Reply)
            std::abort();
        return result.reply;
    }
};

StandIn& standIn()
{
    static StandIn s;
    return s;
}

QList<ShortcutSnapshot> snapshots()
{
    auto parsed = ShortcutsEventsBridge::parseLibrary(standIn().reply());
    if (!parsed.ok() || parsed.value().size() != shortcutCount)
        std::abort();
    return parsed.value();
}

// One full sync on an already filled store, taken apart: the scripting target answering the
// library script, parsing its reply, then merge and save. Reports each stage's share of the
// sync and its cost per shortcut. (The merge alone, at other sizes, is in library_merge.)
void BM_FullSync_Breakdown(benchmark::State& state)
{
    StandIn& s = standIn();
    QTemporaryDir dir;
    auto container = Persistence::makeContainer(dir.path());
    mergeLibrarySnapshot(snapshots(), container->mainContext());
    using Clock = std::chrono::steady_clock;
    Clock::duration script{}, parse{}, merge{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        EventDescriptor reply = s.reply();
        auto t1 = Clock::now();
        auto parsed = ShortcutsEventsBridge::parseLibrary(reply);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(mergeLibrarySnapshot(parsed.value(), container->mainContext()));
        auto t3 = Clock::now();
        script += t1 - t0;
        parse += t2 - t1;
        merge += t3 - t2;
    }
    const double total = double((script + parse + merge).count());
    const double perItem = double(state.iterations()) * shortcutCount;
    auto micros = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / perItem; };
    state.counters["script_share"] = double(script.count()) / total;
    state.counters["parse_share"] = double(parse.count()) / total;
    state.counters["merge_save_share"] = double(merge.count()) / total;
    state.counters["script_us_per_item"] = micros(script);
    state.counters["parse_us_per_item"] = micros(parse);
    state.counters["merge_save_us_per_item"] = micros(merge);
    state.SetItemsProcessed(state.iterations() * shortcutCount);
}
BENCHMARK(BM_FullSync_Breakdown)->Unit(benchmark::kMillisecond);

// The whole sync as the controller runs it, on an already filled store.
void BM_FullSync_Controller(benchmark::State& state)
{
    QTemporaryDir dir;
    auto container = Persistence::makeContainer(dir.path());
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    defaults.setValue(LibrarySyncController::iconFetchBlockedKey, true); // icons are not part of this
    ShortcutsEventsBridge bridge(standIn().app);
    LibrarySyncController controller(&bridge, &container->mainContext(), &defaults);
    auto syncOnce = [&] {
        QEventLoop loop;
        controller.sync([&] { loop.quit(); });
        loop.exec();
        if (controller.lastError())
            std::abort();
    };
    syncOnce();
    for (auto _ : state)
        syncOnce();
    state.SetItemsProcessed(state.iterations() * shortcutCount);
}
BENCHMARK(BM_FullSync_Controller)->Unit(benchmark::kMillisecond);

void perShortcut(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * shortcutCount);
    state.counters["per_shortcut"] = benchmark::Counter(double(state.iterations() * shortcutCount),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A fresh stand-in each time: reads and checks library.json, then answers.
void BM_StandInReadsAndAnswers(benchmark::State& state)
{
    const QString folder = standIn().folder();
    for (auto _ : state) {
        StandInShortcutsApp app(folder);
        benchmark::DoNotOptimize(app.execute(ShortcutsEventsBridge::libraryScript()));
    }
    perShortcut(state);
}
BENCHMARK(BM_StandInReadsAndAnswers)->Unit(benchmark::kMillisecond);

// The stand-in with its library already read: building the reply descriptors only.
void BM_StandInAnswers(benchmark::State& state)
{
    StandIn& s = standIn();
    s.reply();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.reply());
    perShortcut(state);
}
BENCHMARK(BM_StandInAnswers)->Unit(benchmark::kMillisecond);

// Our part: the reply turned into snapshots.
void BM_ParseLibraryReply(benchmark::State& state)
{
    const EventDescriptor reply = standIn().reply();
    for (auto _ : state) {
        auto parsed = ShortcutsEventsBridge::parseLibrary(reply);
        if (!parsed.ok() || parsed.value().size() != shortcutCount)
            state.SkipWithError("the reply did not parse");
        benchmark::DoNotOptimize(parsed);
    }
    perShortcut(state);
}
BENCHMARK(BM_ParseLibraryReply)->Unit(benchmark::kMillisecond);

// The whole fetch through the bridge: script built, run on the queue, parsed back here.
void BM_FetchLibraryThroughBridge(benchmark::State& state)
{
    ShortcutsEventsBridge bridge(standIn().app);
    QObject context;
    for (auto _ : state) {
        QEventLoop loop;
        qsizetype got = -1;
        bridge.fetchLibrary(&context, [&](ShortcutsEventsBridge::LibraryResult r) {
            got = r.ok() ? r.value().size() : -1;
            loop.quit();
        });
        loop.exec();
        if (got != shortcutCount)
            state.SkipWithError("the fetch failed");
    }
    perShortcut(state);
}
BENCHMARK(BM_FetchLibraryThroughBridge)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
