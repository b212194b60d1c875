// The longest the event loop is held while the library syncs, with one and with two library
// windows open: a full sync of 10,000 (and 100,000) shortcuts through the stand-in Shortcuts app
// into an empty store, again unchanged, and with every name changed; the first sync with the
// Shortcuts database granted (a row per shortcut, 50 apps with icons in AppIcons); an import
// batch of the same shortcuts; and the first seconds of an icon round over them.
// A precise 1 ms timer probes the loop; the largest gap between two of its ticks is reported in
// milliseconds (largest_gap_ms), next to the longest single event delivered (longest_event_ms,
// named in the label) and the whole run's time. Each runs on a quiet machine and with a few
// cores kept busy for the measured part (busy_cores), as a user's desktop is never idle.

#include "app/AppUpdater.h"
#include "app/LibraryApplication.h"
#include "app/LibraryNavigation.h"
#include "app/Preferences.h"
#include "app/SharedLibraryServices.h"
#include "integration/AppIconProvider.h"
#include "integration/DatabasePass.h"
#include "integration/IconFormatUpgrades.h"
#include "integration/IncrementalImport.h"
#include "integration/LibrarySyncController.h"
#include "integration/ShortcutRunner.h"
#include "integration/ShortcutsDatabase.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "platform/store/SqliteProcess.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include "ShortcutsDatabaseFile.h"
#include "StandInLibraryJson.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The library size of the current benchmark (its second argument).
int shortcutCount = 10000;
constexpr int appCount = 50;

QString bundleIdentifier(int i)
{
    return QStringLiteral("com.example.App%1").arg(i % appCount);
}

// Ticks every millisecond and keeps the longest time between two ticks.
class GapProbe {
public:
    GapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_largest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // The largest gap in milliseconds, and the time since start.
    std::pair<double, double> stop()
    {
        tick();
        m_timer.stop();
        return {m_largest / 1e6, m_last / 1e6};
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_largest = std::max(m_largest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_largest = 0;
};

// The application, timing every event it delivers from the loop, to name what held it longest.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer clock;
        clock.start();
        const QByteArray what = QByteArray(receiver->metaObject()->className()) + " event " + QByteArray::number(int(event->type()));
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (clock.nsecsElapsed() > m_longestNs) {
            m_longestNs = clock.nsecsElapsed();
            m_longest = what;
        }
        return handled;
    }
    void resetLongest()
    {
        m_longestNs = 0;
        m_longest.clear();
    }
    // What held the loop longest since the reset, and for how many milliseconds.
    std::string longest() const { return m_longest.toStdString() + " " + std::to_string(m_longestNs / 1000000) + " ms"; }
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    int m_depth = 0;
    qint64 m_longestNs = 0;
    QByteArray m_longest;
};

// Threads that keep `count` cores busy while it lives.
class BusyCores {
public:
    explicit BusyCores(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                std::uint64_t x = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                benchmark::DoNotOptimize(x);
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

int busyCores(const benchmark::State& state)
{
    return int(state.range(2));
}

TimingApplication* timing()
{
    return static_cast<TimingApplication*>(QCoreApplication::instance());
}

// Every shortcut has the same icon, one of the sample library's.
void writeLibrary(const QString& folder, const QString& namePrefix)
{
    QDir().mkpath(folder + QStringLiteral("/icons"));
    QFile::remove(folder + QStringLiteral("/icons/icon.png"));
    if (!QFile::copy(QStringLiteral(":/sample-shortcuts/icons/focus-timer.png"), folder + QStringLiteral("/icons/icon.png")))
        std::abort();
    QFile file(folder + QStringLiteral("/library.json"));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(BenchLibrary::libraryJson(shortcutCount, namePrefix, QStringLiteral("icons/icon.png"))) < 0)
        std::abort();
}

// The Shortcuts app's database beside the library: a row for every shortcut of it, three in
// four associated with one of the apps whose icons AppIcons holds.
void writeDatabase(const QString& folder)
{
    writeShortcutsDatabase(folder, shortcutCount, BenchLibrary::identifier,
                           [](int i) { return i % 4 ? bundleIdentifier(i) : QString(); });
}

// The folder the stand-in's app icons are found in for the whole run (the icon provider reads
// its locations once): one icon per app.
void writeAppIcons(const QString& folder)
{
    QDir().mkpath(folder + QStringLiteral("/AppIcons"));
    for (int a = 0; a < appCount; ++a) {
        const QString target = folder + QStringLiteral("/AppIcons/") + bundleIdentifier(a) + QStringLiteral(".png");
        if (!QFile::exists(target) && !QFile::copy(QStringLiteral(":/sample-shortcuts/icons/focus-timer.png"), target))
            std::abort();
    }
}

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The application as it runs: its own store, defaults and stand-in folder, the real bridge,
// sync controller and services, and `windows` library windows shown.
struct Application {
    QTemporaryDir dir;
    QString standInFolder = dir.filePath(QStringLiteral("Shortcuts"));
    std::unique_ptr<ObjectContainer> container = Persistence::makeContainer(dir.filePath(QStringLiteral("Store")));
    UserDefaults defaults{dir.filePath(QStringLiteral("Preferences.ini"))};
    std::shared_ptr<StandInShortcutsApp> standIn;
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    std::unique_ptr<LibrarySyncController> controller;
    std::unique_ptr<ShortcutRunner> runner;
    std::unique_ptr<IconFormatUpgrades> upgrades;
    std::unique_ptr<SharedLibraryServices> services;
    std::unique_ptr<LibraryNavigation> navigation;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<LibraryApplication> application;
    bool databaseGranted = false;
    int databasePasses = 0;

    explicit Application(int windows, bool databaseGranted = false)
    {
        QDir().mkpath(standInFolder);
        writeLibrary(standInFolder, QStringLiteral("Shortcut number"));
        defaults.setValue(QString::fromLatin1(Preferences::syncOnLaunchKey), false);
        defaults.setValue(LibrarySyncController::iconFetchBlockedKey, true); // icons have a run of their own
        standIn = std::make_shared<StandInShortcutsApp>(standInFolder);
        bridge = std::make_unique<ShortcutsEventsBridge>(standIn);
        controller = std::make_unique<LibrarySyncController>(bridge.get(), &container->mainContext(), &defaults);
        if (databaseGranted) {
            this->databaseGranted = true;
            writeDatabase(standInFolder);
            ShortcutsDatabase::setSnapshotDirectory(dir.filePath(QStringLiteral("Snapshot")));
            controller->setDatabasePass([this](std::function<void()> done) {
                DatabasePass::apply(container->mainContext(), AppIconProvider::shared(),
                                    [this, done = std::move(done)] {
                                        ++databasePasses;
                                        if (done)
                                            done();
                                    },
                                    [folder = standInFolder] { return std::optional(ShortcutsDatabase::rows(folder)); });
            });
        }
        runner = std::make_unique<ShortcutRunner>(bridge.get());
        upgrades = std::make_unique<IconFormatUpgrades>(&container->mainContext(), &defaults);
        services = std::make_unique<SharedLibraryServices>(*controller, *runner, *upgrades);
        navigation = std::make_unique<LibraryNavigation>(defaults);
        Updater::Options options;
        options.settingsPath = dir.filePath(QStringLiteral("Updater.ini"));
        options.present = [](const Updater::CheckResult&) {};
        updater = std::make_unique<AppUpdater>(options);
        application = std::make_unique<LibraryApplication>(
            LibraryApplication::Shared{container->mainContext(), defaults, *navigation, *services, *updater});
        for (int w = 0; w < windows; ++w)
            application->newWindow()->resize(1400, 900);
        settle(300);
    }

    void sync()
    {
        const int passes = databasePasses;
        QEventLoop loop;
        controller->sync([&] { loop.quit(); });
        loop.exec();
        if (controller->lastError())
            std::abort();
        // With the database granted, its pass (which may end after the sync) belongs to it too.
        while (databaseGranted && databasePasses == passes)
            settle(5);
        settle(100); // the windows' redraws after the last change belong to the sync too
    }
};

enum class Sync { New, Unchanged, AllRenamed, DatabaseGranted };

void useSize(const benchmark::State& state)
{
    shortcutCount = int(state.range(1));
}

void measureSync(benchmark::State& state, Sync which)
{
    useSize(state);
    const int windows = int(state.range(0));
    double gap = 0, total = 0, longest = 0;
    for (auto _ : state) {
        Application app(windows, which == Sync::DatabaseGranted);
        // The database pass is measured on the first sync, when it writes every shortcut.
        if (which == Sync::Unchanged || which == Sync::AllRenamed) {
            app.sync();
            if (which == Sync::AllRenamed)
                writeLibrary(app.standInFolder, QStringLiteral("Renamed shortcut"));
        }
        GapProbe probe;
        timing()->resetLongest();
        const BusyCores busy(busyCores(state));
        probe.start();
        app.sync();
        const auto [largest, elapsed] = probe.stop();
        if (timing()->longestMs() > longest)
            state.SetLabel(timing()->longest());
        longest = std::max(longest, timing()->longestMs());
        gap = std::max(gap, largest);
        total += elapsed;
        state.SetIterationTime(elapsed / 1000);
    }
    state.counters["largest_gap_ms"] = gap;
    state.counters["longest_event_ms"] = longest;
    state.counters["sync_ms"] = total / double(state.iterations());
}

// Runs `work` under the probe until `done` holds, then lets the windows redraw.
template <class Work, class Done>
std::pair<double, double> probed(benchmark::State& state, Work work, Done done)
{
    GapProbe probe;
    timing()->resetLongest();
    const BusyCores busy(busyCores(state));
    probe.start();
    work();
    while (!done())
        settle(5);
    settle(100);
    const auto result = probe.stop();
    state.SetLabel(timing()->longest());
    state.counters["longest_event_ms"] = timing()->longestMs();
    state.SetIterationTime(result.second / 1000);
    return result;
}

// The helper shortcut's run: the imports of the whole library arriving within one batch's
// wait, then its finish, which marks what the run did not see.
void BM_ImportBatchGap(benchmark::State& state)
{
    useSize(state);
    for (auto _ : state) {
        Application app(int(state.range(0)));
        app.sync();
        writeLibrary(app.standInFolder, QStringLiteral("Imported shortcut"));
        auto parsed = ShortcutsEventsBridge::parseLibrary(app.standIn->execute(ShortcutsEventsBridge::libraryScript()).reply);
        if (!parsed.ok())
            std::abort();
        IncrementalImport import(*app.controller);
        import.beginIncrementalSync();
        bool finished = false;
        const auto [gap, elapsed] = probed(state, [&] {
            for (const ShortcutSnapshot& snapshot : parsed.value())
                import.enqueueImport(snapshot);
            import.finishHelperSync([&](const IncrementalImport::Finished& answer) {
                if (!std::holds_alternative<SyncSummary>(answer))
                    std::abort();
                finished = true;
            });
        }, [&] { return finished; });
        state.counters["largest_gap_ms"] = gap;
        state.counters["batch_ms"] = elapsed;
    }
}
// One and two windows over 10,000 and 100,000 shortcuts, quiet and, at 10,000, with three cores
// busy (busy at 100,000 too would take the whole run past ten minutes).
void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"windows", "shortcuts", "busy_cores"});
    for (int size : {10000, 100000})
        for (int windows : {1, 2})
            for (int busy : {0, 3})
                if (size == 10000 || busy == 0)
                    b->Args({windows, size, busy});
}

BENCHMARK(BM_ImportBatchGap)->Apply(sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The icon round that follows a first sync, for its first three seconds.
void BM_IconRoundGap(benchmark::State& state)
{
    useSize(state);
    for (auto _ : state) {
        Application app(int(state.range(0)));
        app.sync();
        QElapsedTimer running;
        const auto [gap, elapsed] = probed(state, [&] {
            running.start();
            app.controller->refetchAllIcons();
        }, [&] {
            if (running.elapsed() > 3000)
                app.controller->cancelIconTask();
            return !app.controller->isIconTaskRunning();
        });
        state.counters["largest_gap_ms"] = gap;
        state.counters["icons"] = app.controller->iconsCompleted() + double(shortcutCount - app.controller->iconQueue().size());
    }
}
BENCHMARK(BM_IconRoundGap)->Apply(sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SyncGap_New(benchmark::State& state) { measureSync(state, Sync::New); }
void BM_SyncGap_Unchanged(benchmark::State& state) { measureSync(state, Sync::Unchanged); }
void BM_SyncGap_AllRenamed(benchmark::State& state) { measureSync(state, Sync::AllRenamed); }
void BM_SyncGap_DatabaseGranted(benchmark::State& state) { measureSync(state, Sync::DatabaseGranted); }
BENCHMARK(BM_SyncGap_New)->Apply(sizes)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncGap_Unchanged)->Apply(sizes)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncGap_AllRenamed)->Apply(sizes)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncGap_DatabaseGranted)->Apply(sizes)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // As the program runs SQLite.
    SqliteProcess::configure();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // App icons are looked up in the stand-in's folder, named before anything reads it.
    QTemporaryDir icons;
    qputenv(shortcutsFolderEnvironmentVariable, QFile::encodeName(icons.path()));
    TimingApplication app(argc, argv);
    writeAppIcons(icons.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
