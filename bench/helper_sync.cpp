// The helper shortcut's road through the stand-in Shortcuts app: one run of the shipped workflow
// over a library of 1,000 shortcuts (begin, one import per shortcut, each handed to the main
// thread and awaited, then the finish that merges and marks), against a full sync of the same
// library on the same store. Reports the cost per shortcut and the ratio of the two.

#include "integration/HelperShortcut.h"
#include "integration/IncrementalImport.h"
#include "integration/LibrarySyncController.h"
#include "integration/PavorinIntents.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/Persistence.h"
#include "platform/Intents.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"
#include "platform/shortcutsapp/WorkflowPlayer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>

namespace {

constexpr int shortcutCount = 1000;

// A library of `count` shortcuts with dates, every one with `icon` when it is not empty.
QByteArray libraryJson(int count, const QString& icon)
{
    QJsonArray shortcuts;
    for (int i = 0; i < count; ++i) {
        QJsonObject s{{QStringLiteral("id"), QStringLiteral("4D2A%1-7C1B-4E7F-9A31-0C6B2E4D0000").arg(i, 4, 16, QLatin1Char('0'))},
                      {QStringLiteral("name"), QStringLiteral("Shortcut number %1").arg(i)},
                      {QStringLiteral("actionCount"), 1 + i % 23},
                      {QStringLiteral("created"), QStringLiteral("2025-01-01T08:00:00Z")},
                      {QStringLiteral("modified"), QStringLiteral("2026-02-03T09:30:00Z")}};
        if (!icon.isEmpty())
            s.insert(QStringLiteral("icon"), icon);
        shortcuts.append(s);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("shortcuts"), shortcuts}}).toJson(QJsonDocument::Compact);
}

// A coloured tile with a white glyph, as the Shortcuts app draws icons.
void writeIcon(const QString& path)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 120, 220));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, 128, 128), 28, 28);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(40, 40, 48, 48));
    p.end();
    if (!image.save(path, "PNG"))
        std::abort();
}

struct Road {
    QTemporaryDir dir;
    std::shared_ptr<StandInShortcutsApp> app;
    std::unique_ptr<ObjectContainer> container;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    std::unique_ptr<LibrarySyncController> controller;
    std::unique_ptr<IncrementalImport> import;
    IntentRegistry registry;

    explicit Road(bool icons)
    {
        QString icon;
        if (icons) {
            icon = QStringLiteral("tile.png");
            writeIcon(dir.filePath(icon));
        }
        QFile file(dir.filePath(QStringLiteral("library.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(libraryJson(shortcutCount, icon)) < 0)
            std::abort();
        file.close();
        app = std::make_shared<StandInShortcutsApp>(dir.path());
        const std::optional<QUrl> helper = helperShortcutURL();
        if (!helper || !app->installWorkflow(helper->toLocalFile()))
            std::abort();
        container = Persistence::makeContainer(dir.filePath(QStringLiteral("store")));
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
        defaults->setValue(LibrarySyncController::iconFetchBlockedKey, true); // no icon round after a full sync
        bridge = std::make_unique<ShortcutsEventsBridge>(app);
        controller = std::make_unique<LibrarySyncController>(bridge.get(), &container->mainContext(), defaults.get());
        import = std::make_unique<IncrementalImport>(*controller);
        PavorinIntents::setIncrementalSync(makeIncrementalSyncOperations(*import));
        PavorinIntents::registerIntents(registry);
        WorkflowPlayer::install(registry);
    }

    void runHelper()
    {
        QEventLoop loop;
        controller->runHelperShortcut([&] { loop.quit(); });
        loop.exec();
        if (controller->lastError())
            std::abort();
    }

    void fullSync()
    {
        QEventLoop loop;
        controller->sync([&] { loop.quit(); });
        loop.exec();
        if (controller->lastError())
            std::abort();
    }
};

void helperAgainstFullSync(benchmark::State& state, bool icons)
{
    Road road(icons);
    road.fullSync(); // the store already holds the library, as after the first sync
    using Clock = std::chrono::steady_clock;
    Clock::duration helper{}, full{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        road.runHelper();
        const auto t1 = Clock::now();
        road.fullSync();
        const auto t2 = Clock::now();
        helper += t1 - t0;
        full += t2 - t1;
    }
    const double items = double(state.iterations()) * (shortcutCount + 1); // the helper imports itself
    state.counters["helper_us_per_item"] = std::chrono::duration<double, std::micro>(helper).count() / items;
    state.counters["full_sync_us_per_item"] = std::chrono::duration<double, std::micro>(full).count() / items;
    state.counters["helper_to_full_sync"] = double(helper.count()) / double(full.count());
    state.SetItemsProcessed(state.iterations() * (shortcutCount + 1));
    StandInWorkflows::registerHandler(WorkflowPlayer::handlerName, {});
    PavorinIntents::setIncrementalSync(nullptr);
}

void BM_HelperRun_WithoutIcons(benchmark::State& state) { helperAgainstFullSync(state, false); }
BENCHMARK(BM_HelperRun_WithoutIcons)->Unit(benchmark::kMillisecond);

// Every import also reads and analyses an icon off the main thread.
void BM_HelperRun_WithIcons(benchmark::State& state) { helperAgainstFullSync(state, true); }
BENCHMARK(BM_HelperRun_WithIcons)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    HelperShortcut::setResourceDirectories({QCoreApplication::applicationDirPath() + QStringLiteral("/../resources")});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
