// Fetching a 10,000-shortcut library through the stand-in Shortcuts app, split into its
// parts: the stand-in reading its library file, the stand-in answering the library script,
// the bridge parsing the reply, and the whole round trip through the bridge's queue.

#include "integration/ShortcutsEventsBridge.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A stand-in folder whose library has `count` shortcuts in 17 folders.
QString makeLibrary(const QTemporaryDir& dir, int count)
{
    QJsonArray shortcuts;
    QList<QJsonArray> members(17);
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("8F0C2D1E-%1-4A5B-9C6D-7E8F90A1B2C3").arg(i, 5, 10, QLatin1Char('0'));
        QJsonObject s{{QStringLiteral("id"), id},
                      {QStringLiteral("name"), QStringLiteral("Shortcut %1").arg(i)},
                      {QStringLiteral("color"), QJsonArray{(i * 37) % 65536, (i * 101) % 65536, (i * 13) % 65536}},
                      {QStringLiteral("acceptsInput"), i % 2 == 0},
                      {QStringLiteral("actionCount"), 1 + i % 40}};
        if (i % 3)
            s.insert(QStringLiteral("subtitle"), QStringLiteral("Runs step %1").arg(i));
        shortcuts.append(s);
        if (i % 5)
            members[i % 17].append(id);
    }
    QJsonArray folders;
    for (int f = 0; f < members.size(); ++f)
        folders.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Folder %1").arg(f)},
                                   {QStringLiteral("shortcuts"), members[f]}});
    QFile file(dir.filePath(QStringLiteral("library.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("shortcuts"), shortcuts}, {QStringLiteral("folders"), folders}}).toJson());
    return dir.path();
}

void perShortcut(benchmark::State& state, int count)
{
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_shortcut"] =
        benchmark::Counter(double(state.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A fresh stand-in each time: reads and checks library.json, then answers.
void BM_StandInReadsAndAnswers(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString folder = makeLibrary(dir, count);
    for (auto _ : state) {
        StandInShortcutsApp app(folder);
        benchmark::DoNotOptimize(app.execute(ShortcutsEventsBridge::libraryScript()));
    }
    perShortcut(state, count);
}

// The stand-in with its library already read: building the reply descriptors only.
void BM_StandInAnswers(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    StandInShortcutsApp app(makeLibrary(dir, count));
    app.execute(ShortcutsEventsBridge::libraryScript());
    for (auto _ : state)
        benchmark::DoNotOptimize(app.execute(ShortcutsEventsBridge::libraryScript()));
    perShortcut(state, count);
}

// Our part: the reply turned into snapshots.
void BM_ParseLibraryReply(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    StandInShortcutsApp app(makeLibrary(dir, count));
    const EventDescriptor reply = app.execute(ShortcutsEventsBridge::libraryScript()).reply;
    for (auto _ : state) {
        auto snapshots = ShortcutsEventsBridge::parseLibrary(reply);
        if (!snapshots.ok() || snapshots.value().size() != count)
            state.SkipWithError("the reply did not parse");
        benchmark::DoNotOptimize(snapshots);
    }
    perShortcut(state, count);
}

// The whole fetch through the bridge: script built, run on the queue, parsed back here.
void BM_FetchLibraryThroughBridge(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    ShortcutsEventsBridge bridge(std::make_shared<StandInShortcutsApp>(makeLibrary(dir, count)));
    QObject context;
    for (auto _ : state) {
        QEventLoop loop;
        qsizetype got = -1;
        bridge.fetchLibrary(&context, [&](ShortcutsEventsBridge::LibraryResult r) {
            got = r.ok() ? r.value().size() : -1;
            loop.quit();
        });
        loop.exec();
        if (got != count)
            state.SkipWithError("the fetch failed");
    }
    perShortcut(state, count);
}

BENCHMARK(BM_StandInReadsAndAnswers)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandInAnswers)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLibraryReply)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchLibraryThroughBridge)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
