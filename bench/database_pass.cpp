// The Shortcuts database for a 10,000-shortcut library: reading it (copy, open, one query,
// row conversion), and the database pass over the library the first time (dates, apps and
// local icons for 100 apps, with its saves) and when nothing has changed since. The pass runs in
// slices between turns of the event loop; "largest_gap_ms" is the longest the loop waited for
// one of them (with its save), the figure to hold against a frame.

#include "integration/AppIconProvider.h"
#include "integration/DatabasePass.h"
#include "integration/ShortcutsDatabase.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"

#include "ShortcutsDatabaseFile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString identifier(int i)
{
    return QStringLiteral("5D7A3C10-%1-4B2A-8E6F-0A1B2C3D4E5F").arg(i, 4, 10, QLatin1Char('0'));
}

void writeDatabase(const QString& folder, int count)
{
    writeShortcutsDatabase(folder, count, identifier, [](int i) { return QStringLiteral("com.example.App%1").arg(i % 100); });
}

class LocalIcons : public AppIconSource {
public:
    QSet<QString> symbolTileBundleIDs() const override { return {}; }
    std::optional<QByteArray> icon(const QString& id) override { return id.toUtf8(); }
    void appStoreIcon(const QString&, Completion done) override { done(std::nullopt); }
};

void perItem(benchmark::State& state, int count)
{
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_item"] = benchmark::Counter(double(state.iterations() * count),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadRows(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    writeDatabase(dir.path(), count);
    ShortcutsDatabase::setSnapshotDirectory(dir.path() + QStringLiteral("/snapshot"));
    for (auto _ : state) {
        const ShortcutsDatabase::Rows rows = ShortcutsDatabase::rows(dir.path());
        if (rows.size() != count)
            state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows);
    }
    perItem(state, count);
}

struct Library {
    QTemporaryDir dir;
    std::unique_ptr<ObjectContainer> container;
    ShortcutsDatabase::Rows rows;

    explicit Library(int count)
    {
        UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.ini")));
        container = Persistence::makeContainer(dir.path());
        writeDatabase(dir.path(), count);
        ShortcutsDatabase::setSnapshotDirectory(dir.path() + QStringLiteral("/snapshot"));
        rows = ShortcutsDatabase::rows(dir.path());
        for (int i = 0; i < count; ++i)
            container->mainContext().insert(std::make_unique<ShortcutItem>(identifier(i), QStringLiteral("Shortcut %1").arg(i)));
        container->mainContext().save();
    }
    // Runs one pass to its end; gives the largest gap between two turns of the event loop, in ms.
    double pass(AppIconSource& icons)
    {
        bool finished = false;
        QElapsedTimer sinceTurn;
        qint64 largest = 0;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            largest = std::max(largest, sinceTurn.nsecsElapsed());
            sinceTurn.start();
        });
        turns.start(0);
        sinceTurn.start();
        DatabasePass::applyRows(container->mainContext(), icons, [&] { finished = true; }, rows);
        largest = std::max(largest, sinceTurn.nsecsElapsed()); // the first slice runs at once
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return double(largest) / 1e6;
    }
};

void BM_PassFirstTime(benchmark::State& state)
{
    const int count = int(state.range(0));
    LocalIcons icons;
    double largestGap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<Library>(count);
        state.ResumeTiming();
        largestGap = std::max(largestGap, library->pass(icons));
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    perItem(state, count);
    state.counters["largest_gap_ms"] = largestGap;
}

void BM_PassUnchanged(benchmark::State& state)
{
    const int count = int(state.range(0));
    LocalIcons icons;
    Library library(count);
    library.pass(icons);
    double largestGap = 0;
    for (auto _ : state)
        largestGap = std::max(largestGap, library.pass(icons));
    perItem(state, count);
    state.counters["largest_gap_ms"] = largestGap;
}

} // namespace

BENCHMARK(BM_ReadRows)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassFirstTime)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassUnchanged)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
