/*
 * Creates one set of menu actions and wires each to the shared services, the updater or the
 * navigation state. Enabled states and the database text come from LibraryCommandState::evaluate,
 * which refresh applies to the actions. Refresh runs at construction, when the selection or the
 * update check's availability changes, and whenever a menu holding the file items is about to
 * open. The actions belong to this object; menus only list them, so closing a window leaves them
 * intact.
 */
#include "app/LibraryCommands.h"

#include "app/AppUpdater.h"
#include "app/LibraryNavigation.h"
#include "app/LibraryServices.h"

#include <QAction>
#include <QMenu>

// Works from its arguments alone, and tests the shortcut for null without reading it. For example,
// (true, nullptr, false) enables the update check, disables the run item and gives the "Link…"
// text.
LibraryCommandState LibraryCommandState::evaluate(bool canCheckForUpdates, const ShortcutItem* selectedShortcut,
                                                  bool hasDatabaseFolderAccess)
{
    LibraryCommandState s;
    s.checkForUpdatesEnabled = canCheckForUpdates;
    s.runSelectedEnabled = selectedShortcut != nullptr;
    // The struct is no QObject, so it borrows the translation context of LibraryCommands.
    s.databaseItemText = hasDatabaseFolderAccess ? LibraryCommands::tr("Refresh App Icons from Shortcuts Database")
                                                 : LibraryCommands::tr("Link Shortcuts Database for App Icons…");
    return s;
}

LibraryCommands::LibraryCommands(LibraryServices& services, LibraryNavigation& navigation, AppUpdater& updater,
                                 QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_navigation(navigation)
    , m_updater(updater)
{
    auto make = [this](const QString& text) {
        auto* action = new QAction(text, this);
        // Shared by every window's menu bar; each window's copy of the shortcut is live while
        // that window is active.
        action->setShortcutContext(Qt::WindowShortcut);
        return action;
    };

    m_checkForUpdates = make(tr("Check for Updates…"));
    m_checkForUpdates->setMenuRole(QAction::ApplicationSpecificRole);
    connect(m_checkForUpdates, &QAction::triggered, this, [this] { m_updater.checkForUpdates(); });

    m_sync = make(tr("Sync with Shortcuts"));
    m_sync->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // A second request during a sync returns at once inside the controller.
    connect(m_sync, &QAction::triggered, this, [this] { m_services.sync({}); });

    m_runSelected = make(tr("Run Selected Shortcut"));
    // Qt tells the main Return key from the keypad's Enter, so both are bound.
    m_runSelected->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // The selection is read when the action fires, not when it was enabled: a record deleted since
    // then reads as null and nothing runs.
    connect(m_runSelected, &QAction::triggered, this, [this] {
        if (ShortcutItem* item = m_navigation.selectedShortcut())
            m_services.run(item, std::nullopt);
    });

    m_installHelper = make(tr("Install Helper Shortcut…"));
    connect(m_installHelper, &QAction::triggered, this, [this] { m_services.installHelperShortcut(); });

    // "&&": a single "&" would mark the next letter as a mnemonic and not be shown.
    m_runHelper = make(tr("Run Helper Shortcut (Icons && Dates)"));
    connect(m_runHelper, &QAction::triggered, this, [this] { m_services.runHelperShortcut({}); });

    m_retryIcons = make(tr("Retry Icons from Shortcuts Events"));
    connect(m_retryIcons, &QAction::triggered, this, [this] { m_services.refetchAllIcons(); });

    // Starts without text; the refresh at the end of the constructor supplies it.
    m_database = make(QString());
    connect(m_database, &QAction::triggered, this, &LibraryCommands::linkOrRefreshDatabase);

    // The signal's bool is dropped: refresh reads every state again, so the two signals can share
    // one slot.
    connect(&m_updater, &AppUpdater::canCheckForUpdatesChanged, this, &LibraryCommands::refresh);
    connect(&m_navigation, &LibraryNavigation::selectedShortcutChanged, this, &LibraryCommands::refresh);
    refresh();
}

void LibraryCommands::refresh()
{
    const auto state = LibraryCommandState::evaluate(m_updater.canCheckForUpdates(), m_navigation.selectedShortcut(),
                                                     m_services.hasFolderAccess());
    m_checkForUpdates->setEnabled(state.checkForUpdatesEnabled);
    m_runSelected->setEnabled(state.runSelectedEnabled);
    m_database->setText(state.databaseItemText);
}

void LibraryCommands::addApplicationItems(QMenu* menu)
{
    menu->addAction(m_checkForUpdates);
}

// Called once for each window's menu. The connection made here ends when that menu is destroyed,
// while the actions live on for the other windows.
void LibraryCommands::addFileItems(QMenu* menu)
{
    menu->addAction(m_sync);
    menu->addAction(m_runSelected);
    menu->addSeparator();
    menu->addAction(m_installHelper);
    menu->addAction(m_runHelper);
    menu->addAction(m_retryIcons);
    menu->addSeparator();
    menu->addAction(m_database);
    // The grant is not observed: the text is read again each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, &LibraryCommands::refresh);
}

// One item serves both states: without access it asks for the folder first, and a granted request
// goes straight on to applying the metadata. A declined request changes nothing.
void LibraryCommands::linkOrRefreshDatabase()
{
    if (!m_services.hasFolderAccess()) {
        if (!m_services.chooseShortcutsFolder())
            return;
        // Switches the text to "Refresh…" at once instead of at the next opening of the menu.
        refresh();
    }
    m_services.applyDatabaseMetadata({});
}
