#pragma once

// A store, user defaults, a fake Shortcuts library behind a real bridge, and a controller on
// them, all in temporary folders.

#include "FakeShortcutsHost.h"

#include "integration/LibrarySyncController.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

class SyncTestFixture : public ::testing::Test {
protected:
    SyncTestFixture()
        : host(std::make_shared<FakeShortcutsHost>())
        , bridge(std::make_unique<ShortcutsEventsBridge>(host))
        , defaults(std::make_unique<UserDefaults>(defaultsDir.filePath(QStringLiteral("defaults.ini"))))
    {
    }

    void TearDown() override
    {
        // A script still held at the gate would keep the bridge from shutting down.
        host->releaseAll();
    }

    std::unique_ptr<LibrarySyncController> makeController()
    {
        auto controller = std::make_unique<LibrarySyncController>(bridge.get(), &store.context(), defaults.get());
        // A stand-in analysis: any image other than "broken" becomes a glyph of its own bytes.
        controller->setIconAnalysis([](const QByteArray& bytes) -> std::optional<IconProcessing::Result> {
            if (bytes == "broken")
                return std::nullopt;
            return IconProcessing::Result{bytes, QStringLiteral("#112233"), QStringLiteral("#445566")};
        });
        return controller;
    }

    static QList<FakeShortcut> numberedShortcuts(int count)
    {
        QList<FakeShortcut> list;
        for (int i = 0; i < count; ++i)
            list << FakeShortcut{QStringLiteral("ID-%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Shortcut %1").arg(i)};
        return list;
    }
    void giveIcons(const QList<FakeShortcut>& shortcuts)
    {
        for (const FakeShortcut& s : shortcuts)
            host->setIcon(s.identifier, {("png:" + s.identifier).toUtf8(), 0});
    }

    // Runs a full sync to its end.
    static bool syncToEnd(LibrarySyncController& controller)
    {
        bool done = false;
        controller.sync([&] { done = true; });
        return waitUntil([&] { return done; });
    }
    static bool iconsSettled(LibrarySyncController& controller)
    {
        return waitUntil([&] { return !controller.isIconTaskRunning(); });
    }

    ShortcutItem* item(const QString& identifier)
    {
        for (ShortcutItem* i : store.context().fetch<ShortcutItem>())
            if (i->identifier() == identifier)
                return i;
        return nullptr;
    }
    int itemsWithIcons()
    {
        return int(store.context().fetch<ShortcutItem>([](const ShortcutItem* i) { return i->hasIconData(); }).size());
    }

    TestStore store;
    QTemporaryDir defaultsDir;
    std::shared_ptr<FakeShortcutsHost> host;
    std::unique_ptr<ShortcutsEventsBridge> bridge;
    std::unique_ptr<UserDefaults> defaults;
};
