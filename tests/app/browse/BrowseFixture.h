/*
 * Lets tests drive browsing views without running a real shortcut. The fake services answer
 * queries from plain public fields and log requests as strings, and two setters change a field and
 * emit the matching signal. Records made through the fixture go into the store's context, which
 * takes ownership and hands back a plain pointer for further edits. Paint regions gathered through
 * an event filter show how much of a widget was redrawn.
 */
#pragma once

// A store, defaults, navigation and fake browsing services for the browsing views' tests.

#include "app/LibraryNavigation.h"
#include "app/browse/BrowseServices.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"

#include "../TestDefaults.h"
#include "support/TestStore.h"

#include <QFile>
#include <QPaintEvent>
#include <QRegion>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

class FakeBrowseServices : public BrowseServices {
public:
    QSet<QString> running;
    QStringList calls;
    QStringList runs; // "name" or "name with input"
    // Icon requests are logged here by identifier and leave no entry in `calls`.
    QStringList prioritized;
    SyncStatus status;
    bool folderAccess = false;
    bool grantOnChoose = false;

    // Emits even when the set stays as it was. Writing to `running` directly changes the answers
    // but notifies no view.
    void setRunning(const QString& identifier, bool on)
    {
        if (on)
            running.insert(identifier);
        else
            running.remove(identifier);
        emit runningChanged();
    }
    void setStatus(const SyncStatus& s)
    {
        status = s;
        emit syncStatusChanged();
    }

    bool isRunning(const QString& identifier) const override { return running.contains(identifier); }
    QSet<QString> runningIdentifiers() const override { return running; }
    // Logs to both lists and leaves `running` alone. An empty but present input still gives "name
    // with ", so it differs from no input.
    void run(ShortcutItem& item, const std::optional<QString>& input) override
    {
        calls << QStringLiteral("run");
        runs << item.name() + (input ? QStringLiteral(" with ") + *input : QString());
    }
    void openInShortcuts(const ShortcutItem& item) override { calls << QStringLiteral("open ") + item.name(); }
    SyncStatus syncStatus() const override { return status; }
    void prioritizeIcon(const ShortcutItem& item) override { prioritized << item.identifier(); }
    void sync() override { calls << QStringLiteral("sync"); }
    void runHelperShortcut() override { calls << QStringLiteral("runHelperShortcut"); }
    bool hasFolderAccess() const override { return folderAccess; }
    // A refusal also takes away access granted earlier, since the field is overwritten either way.
    bool chooseShortcutsFolder() override
    {
        calls << QStringLiteral("chooseShortcutsFolder");
        folderAccess = grantOnChoose;
        return grantOnChoose;
    }
    void applyDatabaseMetadata() override { calls << QStringLiteral("applyDatabaseMetadata"); }
};

// Collects the regions a widget is asked to paint (install it as the widget's event filter).
class PaintRecorder : public QObject {
public:
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(event)->region();
        // False lets the event go on to the widget, so recording doesn't stop the painting.
        return false;
    }
};

class BrowseFixture : public ::testing::Test {
protected:
    TestDefaults defaults;
    TestStore store;
    FakeBrowseServices services;
    // Built from `defaults`, so it must stay declared after it.
    LibraryNavigation navigation{*defaults};

    ObjectContext& context() { return store.context(); }
    // The identifier comes from the name, so two items of one name share it.
    ShortcutItem* addItem(const QString& name, const QString& colorHex = QStringLiteral("#3478F6"))
    {
        auto* item = context().insert(std::make_unique<ShortcutItem>("id-" + name, name));
        item->setColorHex(colorHex);
        return item;
    }
    Tag* addTag(const QString& name, const QString& colorHex = QStringLiteral("#FF9500"), Tag* parent = nullptr)
    {
        return context().insert(std::make_unique<Tag>(name, colorHex, parent));
    }
    LibraryFolder* addFolder(const QString& name, LibraryFolder* parent = nullptr)
    {
        return context().insert(std::make_unique<LibraryFolder>(name, parent));
    }
    // Gives an empty array when the file can't be opened.
    static QByteArray sampleIcon(const QString& file)
    {
        QFile f(QStringLiteral(PAVORIN_SOURCE_DIR "/resources/sample-shortcuts/icons/") + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
