// The helper shortcut's whole road against the stand-in Shortcuts app: installing the shipped
// file, running it by name through the bridge, and the three actions filling the library.

#include "integration/HelperShortcut.h"

#include "integration/IconProcessing.h"
#include "integration/IncrementalImport.h"
#include "integration/LibrarySyncController.h"
#include "integration/PavorinIntents.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/ShortcutItem.h"
#include "platform/Intents.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString shippedFile = QStringLiteral(PAVORIN_SOURCE_DIR "/resources/Sync Pavorin.shortcut");

void writeIcon(const QString& path, const QColor& top, const QColor& bottom)
{
    QImage image(128, 128, QImage::Format_RGBA8888_Premultiplied);
    {
        QPainter painter(&image);
        painter.fillRect(0, 0, 128, 64, top);
        painter.fillRect(0, 64, 128, 64, bottom);
        painter.fillRect(40, 40, 48, 48, Qt::white);
    }
    image.save(path, "PNG");
}

class HelperShortcutRoad : public ::testing::Test {
protected:
    TestStore store;
    QTemporaryDir defaultsDir;
    UserDefaults defaults{defaultsDir.path() + "/defaults.ini"};
    QTemporaryDir shortcutsDir;
    std::shared_ptr<StandInShortcutsApp> app;
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    StandInWorkspace* workspace = nullptr;
    std::unique_ptr<LibrarySyncController> controller;
    std::unique_ptr<IncrementalImport> import;
    IntentRegistry registry;

    HelperShortcutRoad()
    {
        QDir(shortcutsDir.path()).mkpath("icons");
        writeIcon(shortcutsDir.filePath("icons/a.png"), QColor(200, 40, 40), QColor(40, 40, 200));
        const QJsonObject library{
            {"shortcuts", QJsonArray{
                QJsonObject{{"id", "ID-A"}, {"name", "Alpha"}, {"actionCount", 3}, {"icon", "icons/a.png"}},
                QJsonObject{{"id", "ID-B"}, {"name", "Beta"}},
                QJsonObject{{"id", "ID-C"}, {"name", "Gamma"}, {"icon", "icons/missing.png"}},
            }},
            {"folders", QJsonArray{QJsonObject{{"name", "Work"}, {"shortcuts", QJsonArray{"ID-B"}}}}},
        };
        QFile file(shortcutsDir.filePath("library.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(library).toJson());
        file.close();

        app = std::make_shared<StandInShortcutsApp>(shortcutsDir.path());
        bridge = std::make_unique<ShortcutsEventsBridge>(app);
        auto ws = std::make_unique<StandInWorkspace>(app, false);
        workspace = ws.get();
        Workspace::setShared(std::move(ws));
        controller = std::make_unique<LibrarySyncController>(bridge.get(), &store.context(), &defaults);
        import = std::make_unique<IncrementalImport>(*controller);
        // The batching wait itself is tested on virtual time; here it passes at once.
        import->setWaitStarter([](int, std::function<void()> fired) -> std::function<void()> {
            auto timer = std::make_shared<bool>(true);
            QTimer::singleShot(0, [timer, fired] { if (*timer) fired(); });
            return [timer] { *timer = false; };
        });
        PavorinIntents::registerIntents(registry);
        PavorinIntents::setIncrementalSync(makeIncrementalSyncOperations(*import));
        PavorinIntents::setIconAnalysis(IconProcessing::process);
        StandInWorkflows::registerHandler(HelperShortcut::workflowHandlerName, [this](const StandInRunRequest& request) {
            return HelperShortcut::playWorkflow(request, registry);
        });
        HelperShortcut::setFileLocationForTesting(std::optional<QString>(shippedFile));
    }

    ~HelperShortcutRoad() override
    {
        StandInWorkflows::registerHandler(HelperShortcut::workflowHandlerName, {});
        PavorinIntents::setIncrementalSync(nullptr);
        PavorinIntents::setIconAnalysis(nullptr);
        HelperShortcut::setFileLocationForTesting(std::nullopt);
        bridge.reset();
        Workspace::setShared(nullptr);
    }

    bool runToEnd()
    {
        bool done = false;
        HelperShortcut::run(*controller, [&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 20000);
    }

    ShortcutItem* find(const QString& identifier)
    {
        for (ShortcutItem* i : store.context().fetch<ShortcutItem>())
            if (i->identifier() == identifier) return i;
        return nullptr;
    }
};

} // namespace

TEST_F(HelperShortcutRoad, TheShippedFileIsFoundBesideTheBuild)
{
    HelperShortcut::setFileLocationForTesting(std::nullopt);
    const auto location = HelperShortcut::fileLocation();
    ASSERT_TRUE(location) << "the build tree's resources folder";
    EXPECT_EQ(QFileInfo(*location).fileName(), "Sync Pavorin.shortcut");
}

TEST_F(HelperShortcutRoad, InstallingAndRunningFillsTheLibrary)
{
    HelperShortcut::install(*controller);
    EXPECT_EQ(workspace->openedFiles(), QStringList{shippedFile});
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(), std::nullopt);
    ASSERT_TRUE(controller->lastSummary());
    EXPECT_EQ(controller->lastSummary()->summaryText(), "4 shortcuts") << "the helper imports itself too";

    ShortcutItem* alpha = find("ID-A");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->libraryOrder(), 0);
    EXPECT_EQ(alpha->actionCount(), 3);
    EXPECT_TRUE(alpha->hasIconData());
    EXPECT_FALSE(alpha->iconTopHex().isEmpty());
    EXPECT_EQ(alpha->colorHex(), alpha->iconTopHex());
    ShortcutItem* beta = find("ID-B");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->nativeFolderName(), "Work");
    EXPECT_EQ(beta->libraryOrder(), 1);
    ShortcutItem* gamma = find("ID-C");
    ASSERT_NE(gamma, nullptr);
    EXPECT_FALSE(gamma->hasIconData()) << "an icon file that is missing leaves the shortcut without icon";
    EXPECT_FALSE(defaults.contains(IncrementalImport::startedAtKey));
}

TEST_F(HelperShortcutRoad, RunningItUninstalledSaysHowToInstallIt)
{
    controller->setLastError(QStringLiteral("earlier"));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(),
              QStringLiteral("The \u201CSync Pavorin\u201D shortcut isn't installed yet. Use File \u203A Install Helper Shortcut first."));
    EXPECT_TRUE(store.context().fetch<ShortcutItem>().isEmpty());
}

TEST_F(HelperShortcutRoad, AMissingOrDamagedFileInstallsNothing)
{
    HelperShortcut::setFileLocationForTesting(std::optional<QString>());
    HelperShortcut::install(*controller);
    EXPECT_EQ(controller->lastError(), QStringLiteral("The helper shortcut isn't bundled with this build."));
    EXPECT_TRUE(workspace->openedFiles().isEmpty());

    QTemporaryDir dir;
    const QString damaged = dir.filePath("Sync Pavorin.shortcut");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"name\": \"Sync Pav");
    file.close();
    HelperShortcut::setFileLocationForTesting(std::optional<QString>(damaged));
    controller->setLastError(std::nullopt);
    HelperShortcut::install(*controller);
    EXPECT_EQ(controller->lastError(), std::nullopt) << "what the Shortcuts app does with the file is its own";
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(controller->lastError(), HelperShortcut::notInstalledMessage());
}

TEST_F(HelperShortcutRoad, AFinishThatFailsReachesTheRunAsItsError)
{
    HelperShortcut::install(*controller);
    store.context().failNextSaves(2, QStringLiteral("disk full"));
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(controller->lastError());
    EXPECT_TRUE(controller->lastError()->contains("disk full")) << controller->lastError()->toStdString();
    EXPECT_TRUE(defaults.contains(IncrementalImport::startedAtKey)) << "the start stays for the next finish";
}
