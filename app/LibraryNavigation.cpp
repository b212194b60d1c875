/*
 * Holds the shared navigation state. Every setter compares with the old value first, stores the
 * new one, and only then signals, so a slot that reads the state back sees the new value.
 */
#include "app/LibraryNavigation.h"

#include "app/Preferences.h"
#include "model/ShortcutItem.h"
#include "platform/UserDefaults.h"

LibraryNavigation& LibraryNavigation::shared()
{
    static LibraryNavigation* instance = new LibraryNavigation(UserDefaults::standard());
    return *instance;
}

LibraryNavigation::LibraryNavigation(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_showInspector(Preferences::showInspector(defaults))
{
}

void LibraryNavigation::setSection(const std::optional<LibrarySection>& section)
{
    const bool same = section == m_section; // both absent, or equal sections
    m_section = section;
    if (!same)
        emit sectionChanged();
}

ShortcutItem* LibraryNavigation::selectedShortcut() const
{
    // The pointer is not owned and is read here, so the object must still exist even after its
    // record is deleted.
    return m_selected && !m_selected->isDeleted() ? m_selected : nullptr;
}

void LibraryNavigation::setSelectedShortcut(ShortcutItem* item)
{
    ShortcutItem* current = selectedShortcut();
    // Two objects for one record count as the same selection: the pointer is replaced without a
    // signal. Clearing a selection whose record was already deleted is silent too.
    const bool same = (!current && !item) || (current && item && current->sameRecord(item));
    m_selected = item;
    if (!same)
        emit selectedShortcutChanged();
}

void LibraryNavigation::setShowInspector(bool show)
{
    const bool same = show == m_showInspector;
    m_showInspector = show;
    Preferences::setShowInspector(m_defaults, show);
    if (!same)
        emit showInspectorChanged(show);
}
