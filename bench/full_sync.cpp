// A full sync of 10,000 shortcuts through the stand-in Shortcuts app, split into its parts:
// running the library script in the scripting target, parsing its reply, merging and saving,
// and the whole sync as the controller runs it (queue hand-over and event loop included).
// The bridge's own fetch and parse benchmarks cover other library shapes.

#include "integration/LibraryMerge.h"
#include "integration/LibrarySyncController.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int shortcutCount = 10000;
constexpr int folderCount = 40;

// A library.json of `count` shortcuts spread over folders, as a large real library looks.
QByteArray libraryJson(int count)
{
    QJsonArray shortcuts;
    QList<QJsonArray> members(folderCount);
    for (int i = 0; i < count; ++i) {
        QString id = QStringLiteral("8C1D%1-5A2B-4E7F-9A31-0C6B2E4D%2").arg(i, 4, 16, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0'));
        shortcuts.append(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("name"), QStringLiteral("Shortcut number %1").arg(i)},
                                     {QStringLiteral("subtitle"), QStringLiteral("Does thing %1").arg(i % 97)},
                                     {QStringLiteral("color"), QJsonArray{(i * 37) % 65536, (i * 91) % 65536, 40000}},
                                     {QStringLiteral("acceptsInput"), i % 5 == 0},
                                     {QStringLiteral("actionCount"), 1 + i % 23}});
        if (i % 3 != 0)
            members[i % folderCount].append(id);
    }
    QJsonArray folders;
    for (int f = 0; f < folderCount; ++f)
        folders.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Folder %1").arg(f)}, {QStringLiteral("shortcuts"), members[f]}});
    return QJsonDocument(QJsonObject{{QStringLiteral("shortcuts"), shortcuts}, {QStringLiteral("folders"), folders}}).toJson(QJsonDocument::Compact);
}

struct StandIn {
    QTemporaryDir dir;
    std::shared_ptr<StandInShortcutsApp> app;

    StandIn()
    {
        QFile file(dir.filePath(QStringLiteral("library.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(libraryJson(shortcutCount)) < 0)
            std::abort();
        file.close();
        app = std::make_shared<StandInShortcutsApp>(dir.path());
    }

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

// The scripting target answers the library script (the stand-in's share of a sync).
void BM_FullSync_ScriptExecution(benchmark::State& state)
{
    StandIn& s = standIn();
    s.reply(); // the library file is read once, as a running app has it in memory
    for (auto _ : state)
        benchmark::DoNotOptimize(s.reply());
    state.SetItemsProcessed(state.iterations() * shortcutCount);
}
BENCHMARK(BM_FullSync_ScriptExecution)->Unit(benchmark::kMillisecond);

// Pavorin's reply parsing, on the caller's thread.
void BM_FullSync_Parse(benchmark::State& state)
{
    EventDescriptor reply = standIn().reply();
    for (auto _ : state)
        benchmark::DoNotOptimize(ShortcutsEventsBridge::parseLibrary(reply));
    state.SetItemsProcessed(state.iterations() * shortcutCount);
}
BENCHMARK(BM_FullSync_Parse)->Unit(benchmark::kMillisecond);

// Merge and save into an empty store: the first sync creates every item.
void BM_FullSync_MergeSave_First(benchmark::State& state)
{
    const QList<ShortcutSnapshot> list = snapshots();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto container = Persistence::makeContainer(dir->path());
        state.ResumeTiming();
        benchmark::DoNotOptimize(mergeLibrarySnapshot(list, container->mainContext()));
        state.PauseTiming();
        container.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * shortcutCount);
}
BENCHMARK(BM_FullSync_MergeSave_First)->Unit(benchmark::kMillisecond);

// Merge and save when nothing changed: the everyday sync.
void BM_FullSync_MergeSave_Unchanged(benchmark::State& state)
{
    const QList<ShortcutSnapshot> list = snapshots();
    QTemporaryDir dir;
    auto container = Persistence::makeContainer(dir.path());
    mergeLibrarySnapshot(list, container->mainContext());
    for (auto _ : state)
        benchmark::DoNotOptimize(mergeLibrarySnapshot(list, container->mainContext()));
    state.SetItemsProcessed(state.iterations() * shortcutCount);
}
BENCHMARK(BM_FullSync_MergeSave_Unchanged)->Unit(benchmark::kMillisecond);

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
