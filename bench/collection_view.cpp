// The content column over a 10,000- and a 100,000-item library, in grid and list mode: a full
// recompute that finds nothing to redraw, one shortcut on screen changing, a search keystroke,
// a re-sort (each with the repaint it causes) and one full repaint of the visible tiles or rows. Per-item figures divide
// by the library size, or by the visible cells for repaints, so the two sizes compare directly.

#include "app/LibraryNavigation.h"
#include "app/Preferences.h"
#include "app/browse/BrowseServices.h"
#include "app/browse/ShortcutCollectionView.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "model/ShortcutSort.h"
#include "model/Tag.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

class IdleServices : public BrowseServices {
public:
    bool isRunning(const QString&) const override { return false; }
    QSet<QString> runningIdentifiers() const override { return {}; }
    void run(ShortcutItem&, const std::optional<QString>&) override {}
    void openInShortcuts(const ShortcutItem&) override {}
    SyncStatus syncStatus() const override { return {}; }
    void prioritizeIcon(const ShortcutItem&) override {}
    void sync() override {}
    void runHelperShortcut() override {}
    bool hasFolderAccess() const override { return true; }
    bool chooseShortcutsFolder() override { return false; }
    void applyDatabaseMetadata() override {}
};

struct Column {
    QTemporaryDir dir;
    std::unique_ptr<ObjectContainer> container;
    UserDefaults defaults{dir.filePath(QStringLiteral("Preferences.ini"))};
    LibraryNavigation navigation{defaults};
    IdleServices services;
    std::unique_ptr<ShortcutCollectionView> view;

    Column(ViewMode mode, int itemCount)
    {
        container = Persistence::makeContainer(dir.path());
        ObjectContext& ctx = container->mainContext();
        QFile icon(QStringLiteral(":/sample-shortcuts/icons/focus-timer.png"));
        const QByteArray png = icon.open(QIODevice::ReadOnly) ? icon.readAll() : QByteArray();
        QList<Tag*> tags;
        for (int t = 0; t < 8; ++t)
            tags << ctx.insert(std::make_unique<Tag>(QStringLiteral("Tag %1").arg(t), "#FF9500", nullptr));
        for (int i = 0; i < itemCount; ++i) {
            auto* item = ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("id-%1").arg(i), QStringLiteral("Shortcut %1").arg(i)));
            // A permutation of 0..itemCount-1 (7877 is prime to 10 and so to both sizes), unlike the names' order.
            item->setLibraryOrder((qint64(i) * 7877) % itemCount);
            item->setColorHex(QStringLiteral("#%1").arg((i * 2654435761u) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
            if (i % 2)
                item->setIconData(png);
            if (i % 3 == 0)
                item->addTag(tags[i % 8]);
            item->setIsFavorite(i % 5 == 0);
            // Every sort order differs from the others and from the names' order.
            const auto spread = [i](quint32 prime, quint32 range) { return qint64((quint32(i) * prime) % range); };
            const QDateTime epoch = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
            item->setRunCount(spread(7919, 500));
            item->setActionCount(spread(104729, 60));
            item->setNativeCreatedAt(epoch.addSecs(spread(15485863, 1'000'000)));
            item->setNativeModifiedAt(epoch.addSecs(spread(32452843, 1'000'000)));
            if (i % 4)
                item->setLastRunAt(epoch.addSecs(spread(49979687, 1'000'000)));
        }
        ctx.save();
        Preferences::setViewMode(defaults, mode);
        view = std::make_unique<ShortcutCollectionView>(ctx, navigation, defaults, services);
        view->resize(900, 700);
        view->show();
        QApplication::processEvents();
    }
};

ViewMode modeOf(const benchmark::State& state) { return state.range(0) ? ViewMode::list : ViewMode::grid; }
int sizeOf(const benchmark::State& state) { return int(state.range(1)); }

void perItem(benchmark::State& state, const char* label)
{
    state.counters["per_item"] = benchmark::Counter(double(sizeOf(state)), benchmark::Counter::kIsIterationInvariantRate
                                                                             | benchmark::Counter::kInvert);
    state.SetLabel(std::string(state.range(0) ? "list" : "grid") + label);
}

// A full recompute that finds the list as it was: nothing is redrawn.
void BM_Recompute(benchmark::State& state)
{
    Column column(modeOf(state), sizeOf(state));
    for (auto _ : state) {
        column.view->recompute();
        QApplication::processEvents();
    }
    perItem(state, "");
}

// One shortcut on screen is run again (its run count and last run change, sorted by library
// order): the list stays, its cell is drawn again.
void BM_OneShortcutChanged(benchmark::State& state)
{
    Column column(modeOf(state), sizeOf(state));
    ShortcutItem* item = column.view->model()->itemAt(3);
    for (auto _ : state) {
        item->setRunCount(item->runCount() + 1);
        QApplication::processEvents();
    }
    perItem(state, ", one changed");
    state.counters["recomputes"] = column.view->recomputeCount();
}

// One keystroke more or less in the search field, with the layout and repaint it causes.
void BM_SearchKeystroke(benchmark::State& state)
{
    Column column(modeOf(state), sizeOf(state));
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        column.view->searchField()->setText(longer ? QStringLiteral("12") : QStringLiteral("1"));
        // The filtering, then the repaint it asked for.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    perItem(state, ", search");
}

// Another sort key chosen, each in turn, as the toolbar's menu does it: the list is ordered
// again, handed to the view, laid out and drawn.
void BM_Resort(benchmark::State& state)
{
    Column column(modeOf(state), sizeOf(state));
    const QList<ShortcutSort>& keys = ShortcutSort::allCases();
    const auto choose = [&](ShortcutSort key) {
        Preferences::setSortKey(column.defaults, key);
        Preferences::setSortAscending(column.defaults, key.defaultAscending());
        // The recompute, then the repaint it asked for.
        QApplication::processEvents();
        QApplication::processEvents();
    };
    // Each order must show another list than the one before it, or nothing would be laid out.
    for (ShortcutSort key : keys) {
        const QList<ShortcutItem*> shown = column.view->model()->items();
        choose(key);
        if (key != keys.first() && column.view->model()->items() == shown)
            state.SkipWithError("two sort orders give the same list");
    }
    qsizetype next = 0;
    for (auto _ : state)
        choose(keys[next++ % keys.size()]);
    perItem(state, ", re-sort");
}

void BM_Repaint(benchmark::State& state)
{
    Column column(modeOf(state), sizeOf(state));
    QWidget* viewport = column.view->listView()->viewport();
    QPixmap target(viewport->size());
    int visible = 0;
    for (int r = 0; r < column.view->model()->rowCount(); ++r)
        if (viewport->rect().intersects(column.view->listView()->visualRect(column.view->model()->index(r))))
            ++visible;
    for (auto _ : state)
        viewport->render(&target);
    state.SetItemsProcessed(state.iterations() * std::max(1, visible));
    state.SetLabel(state.range(0) ? "list, per visible row" : "grid, per visible tile");
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int mode : {0, 1})
        for (int size : {10000, 100000})
            b->Args({mode, size});
}

} // namespace

BENCHMARK(BM_Recompute)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneShortcutChanged)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resort)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Args({0, 10000})->Args({1, 10000})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
