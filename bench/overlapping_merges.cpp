// A full sync and an import batch of 2,000 shortcuts at once, at 10,000 and 100,000 shortcuts:
// the full sync through the stand-in Shortcuts app and the real bridge, the batch through the
// incremental import, both merging in the controller's one merge line. Each is timed alone and
// then both together, from the start of the sync (and the batch's hand-over) until both have
// merged, while the user stars a shortcut every few milliseconds; `together_vs_sum` is the time
// together over the sum of the two alone (1 when waiting one's turn costs nothing).
// `longest_slice_ms` is the longest merge slice of the run together, save included;
// `longest_slice_alone_ms` that of the runs alone. `longest_saving_turn_ms` is the longest turn of
// the loop that saved in the run together, and `its_save_ms` the part of it spent saving (from
// the last record write before the store's `saved` to it): the rest is the merge's own work.

#include "integration/IncrementalImport.h"
#include "integration/LibrarySyncController.h"
#include "integration/MergeQueue.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "platform/store/SqliteProcess.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include "StandInLibraryJson.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

constexpr int batchSize = 2000;

// Times every turn of the loop, and the saves within it.
class TurnTiming : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QCoreApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        m_turn.start();
        m_lastWriteNs = 0;
        m_saveNs = 0;
        const bool handled = QCoreApplication::notify(receiver, event);
        --m_depth;
        const qint64 turnNs = m_turn.nsecsElapsed();
        if (m_saveNs > 0 && turnNs > m_longestNs) {
            m_longestNs = turnNs;
            m_longestSaveNs = m_saveNs;
        }
        return handled;
    }

    void watch(ObjectContext& context)
    {
        const auto wrote = [this] { m_lastWriteNs = m_turn.nsecsElapsed(); };
        QObject::connect(&context, &ObjectContext::objectChanged, wrote);
        QObject::connect(&context, &ObjectContext::objectInserted, wrote);
        QObject::connect(&context, &ObjectContext::objectRemoved, wrote);
        QObject::connect(&context, &ObjectContext::saved, [this] { m_saveNs += m_turn.nsecsElapsed() - m_lastWriteNs; });
    }
    void reset() { m_longestNs = m_longestSaveNs = 0; }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    double longestSaveMs() const { return double(m_longestSaveNs) / 1e6; }

private:
    int m_depth = 0;
    QElapsedTimer m_turn;
    qint64 m_lastWriteNs = 0;
    qint64 m_saveNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestSaveNs = 0;
};

TurnTiming& turns()
{
    return *static_cast<TurnTiming*>(QCoreApplication::instance());
}

void writeLibrary(const QString& folder, int count, const QString& prefix)
{
    QFile f(folder + QStringLiteral("/library.json"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(BenchLibrary::libraryJson(count, prefix));
}

template <class Pred> void turnUntil(Pred done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// A store that holds the library, the stand-in app serving it, the controller and the import.
struct Setup {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Shortcuts"));
    std::unique_ptr<ObjectContainer> container = Persistence::makeContainer(dir.filePath(QStringLiteral("Store")));
    UserDefaults defaults{dir.filePath(QStringLiteral("Preferences.ini"))};
    std::shared_ptr<StandInShortcutsApp> standIn;
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    std::unique_ptr<LibrarySyncController> controller;
    std::unique_ptr<IncrementalImport> import;
    int count;
    int round = 0;

    explicit Setup(int shortcuts)
        : count(shortcuts)
    {
        QDir().mkpath(folder);
        defaults.setValue(LibrarySyncController::iconFetchBlockedKey, true);
        standIn = std::make_shared<StandInShortcutsApp>(folder);
        bridge = std::make_unique<ShortcutsEventsBridge>(standIn);
        controller = std::make_unique<LibrarySyncController>(bridge.get(), &container->mainContext(), &defaults);
        import = std::make_unique<IncrementalImport>(*controller);
        // The batch's wait ends at the next turn of the loop.
        import->setWaitStarter([](int, std::function<void()> fired) -> std::function<void()> {
            auto cancelled = std::make_shared<bool>(false);
            QTimer::singleShot(0, [cancelled, fired] {
                if (!*cancelled)
                    fired();
            });
            return [cancelled] { *cancelled = true; };
        });
        writeLibrary(folder, count, QStringLiteral("Shortcut number"));
        sync();
    }

    // Every name changes at each sync, so each merge writes every record.
    void nextLibrary() { writeLibrary(folder, count, QStringLiteral("Round %1 shortcut").arg(++round)); }

    QList<ShortcutSnapshot> batch()
    {
        auto parsed = ShortcutsEventsBridge::parseLibrary(standIn->execute(ShortcutsEventsBridge::libraryScript()).reply);
        if (!parsed.ok())
            std::abort();
        QList<ShortcutSnapshot> snapshots = parsed.value().mid(0, batchSize);
        for (ShortcutSnapshot& s : snapshots)
            s.name = QStringLiteral("Imported %1 ").arg(round) + s.name;
        return snapshots;
    }

    void sync()
    {
        bool done = false;
        controller->sync([&] { done = true; });
        turnUntil([&] { return done; });
        if (controller->lastError())
            std::abort();
    }

    bool importDone() const { return import->pendingImports().isEmpty() && !import->isWaiting() && !import->isMerging(); }
};

void BM_FullSyncAndBatchAtOnce(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        Setup setup(count);
        MergeQueue& queue = setup.controller->mergeQueue();
        QElapsedTimer clock;

        setup.nextLibrary();
        queue.resetLongestSlice();
        clock.start();
        setup.sync();
        const double fullAlone = clock.nsecsElapsed() / 1e6;

        const QList<ShortcutSnapshot> alone = setup.batch();
        clock.start();
        for (const ShortcutSnapshot& s : alone)
            setup.import->enqueueImport(s);
        turnUntil([&] { return setup.importDone(); });
        const double batchAlone = clock.nsecsElapsed() / 1e6;
        const double longestAlone = double(queue.longestSlice().count()) / 1e6;

        setup.nextLibrary();
        const QList<ShortcutSnapshot> together = setup.batch();
        queue.resetLongestSlice();
        turns().watch(setup.container->mainContext());
        turns().reset();
        // The user's writes between slices, each to another record, found again by its id.
        QList<PersistentId> records;
        for (const ShortcutItem* item : setup.container->mainContext().fetch<ShortcutItem>())
            records << item->persistentId();
        QTimer starring;
        qsizetype next = 0;
        QObject::connect(&starring, &QTimer::timeout, [&] {
            if (ShortcutItem* item = setup.container->mainContext().find<ShortcutItem>(records[next++ % records.size()])) {
                item->setIsFavorite(!item->isFavorite());
                setup.container->mainContext().save();
            }
        });
        starring.start(3);
        bool synced = false;
        clock.start();
        setup.controller->sync([&] { synced = true; });
        for (const ShortcutSnapshot& s : together)
            setup.import->enqueueImport(s);
        turnUntil([&] { return synced && setup.importDone(); });
        const double both = clock.nsecsElapsed() / 1e6;
        starring.stop();
        if (setup.controller->lastError())
            std::abort();

        state.SetIterationTime(both / 1e3);
        state.counters["full_sync_alone_ms"] = fullAlone;
        state.counters["batch_alone_ms"] = batchAlone;
        state.counters["together_ms"] = both;
        state.counters["together_vs_sum"] = both / (fullAlone + batchAlone);
        state.counters["longest_slice_ms"] = double(queue.longestSlice().count()) / 1e6;
        state.counters["longest_slice_alone_ms"] = longestAlone;
        state.counters["longest_saving_turn_ms"] = turns().longestMs();
        state.counters["its_save_ms"] = turns().longestSaveMs();
    }
}

} // namespace

BENCHMARK(BM_FullSyncAndBatchAtOnce)->ArgName("shortcuts")->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // As the program runs SQLite.
    SqliteProcess::configure();
    TurnTiming app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
