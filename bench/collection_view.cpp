// The content column over a 10,000-item library: one recompute (section contents, model update,
// layout) and one full repaint of the visible tiles or rows, in grid and list mode. Per-item
// figures divide by the library size for recomputes and by the visible cells for repaints.

#include "app/LibraryNavigation.h"
#include "app/Preferences.h"
#include "app/browse/BrowseServices.h"
#include "app/browse/ShortcutCollectionView.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

constexpr int itemCount = 10000;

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

    explicit Column(ViewMode mode)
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
            item->setLibraryOrder(i);
            item->setColorHex(QStringLiteral("#%1").arg((i * 2654435761u) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
            if (i % 2)
                item->setIconData(png);
            if (i % 3 == 0)
                item->addTag(tags[i % 8]);
            item->setIsFavorite(i % 5 == 0);
        }
        ctx.save();
        Preferences::setViewMode(defaults, mode);
        view = std::make_unique<ShortcutCollectionView>(ctx, navigation, defaults, services);
        view->resize(900, 700);
        view->show();
        QApplication::processEvents();
    }
};

void BM_Recompute(benchmark::State& state)
{
    Column column(state.range(0) ? ViewMode::list : ViewMode::grid);
    for (auto _ : state) {
        column.view->recompute();
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
    state.SetLabel(state.range(0) ? "list" : "grid");
}

void BM_Repaint(benchmark::State& state)
{
    Column column(state.range(0) ? ViewMode::list : ViewMode::grid);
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

} // namespace

BENCHMARK(BM_Recompute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
