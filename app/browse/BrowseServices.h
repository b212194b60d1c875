#pragma once

// What the browsing views (collection, tiles, rows, toolbar, footer, detail pane) ask of the
// runner and the sync controller. The window hands them the shared services; tests hand them a
// fake. Main thread only.

#include "integration/LibrarySyncController.h"
#include "integration/ShortcutSnapshot.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class LibraryServices;
class ShortcutItem;
class ShortcutRunner;

// The sync controller's observable state, as the footer and the toolbar read it.
struct SyncStatus {
    LibrarySyncController::Phase phase;
    std::optional<QDateTime> lastSyncDate;
    std::optional<SyncSummary> lastSummary;
    bool iconFetchBlocked = false;
};

class BrowseServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Runner
    virtual bool isRunning(const QString& identifier) const = 0;
    // The identifiers of every shortcut running now (a handful at most).
    virtual QSet<QString> runningIdentifiers() const = 0;
    virtual void run(ShortcutItem& item, const std::optional<QString>& input) = 0;
    virtual void openInShortcuts(const ShortcutItem& item) = 0;

    // Sync controller and Shortcuts database
    virtual SyncStatus syncStatus() const = 0;
    virtual void prioritizeIcon(const ShortcutItem& item) = 0;
    virtual void sync() = 0;
    virtual void runHelperShortcut() = 0;
    virtual bool hasFolderAccess() const = 0;
    // Modal; true when the user granted the folder.
    virtual bool chooseShortcutsFolder() = 0;
    virtual void applyDatabaseMetadata() = 0;

signals:
    void runningChanged();
    void syncStatusChanged();
};

// The window's services: actions through the shell's services (so menus and views share one
// path), state read from the shared runner and sync controller.
class LibraryBrowseServices : public BrowseServices {
    Q_OBJECT
public:
    LibraryBrowseServices(LibraryServices& services, ShortcutRunner& runner, LibrarySyncController& syncer,
                          QObject* parent = nullptr);

    bool isRunning(const QString& identifier) const override;
    QSet<QString> runningIdentifiers() const override;
    void run(ShortcutItem& item, const std::optional<QString>& input) override;
    void openInShortcuts(const ShortcutItem& item) override;
    SyncStatus syncStatus() const override;
    void prioritizeIcon(const ShortcutItem& item) override;
    void sync() override;
    void runHelperShortcut() override;
    bool hasFolderAccess() const override;
    bool chooseShortcutsFolder() override;
    void applyDatabaseMetadata() override;

private:
    LibraryServices& m_services;
    ShortcutRunner& m_runner;
    LibrarySyncController& m_syncer;
};
