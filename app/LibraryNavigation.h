#pragma once

// The window's navigation state, one per process and shared by every library window: the section
// shown, the selected shortcut and whether the inspector is shown. Each setter notifies only when
// the value really changes.

#include "app/LibrarySection.h"

#include <QObject>

#include <optional>

class ShortcutItem;
class UserDefaults;

class LibraryNavigation : public QObject {
    Q_OBJECT
public:
    // The process's one instance, on the standard user defaults.
    static LibraryNavigation& shared();

    // Starts at `all`, with nothing selected and the inspector as last stored.
    explicit LibraryNavigation(UserDefaults& defaults, QObject* parent = nullptr);

    // Absent means nothing is selected in the sidebar; readers show `all` then.
    std::optional<LibrarySection> section() const { return m_section; }
    LibrarySection effectiveSection() const { return m_section.value_or(LibrarySection::all()); }
    void setSection(const std::optional<LibrarySection>& section);

    // The selected record, or null; a record deleted meanwhile reads as no selection.
    ShortcutItem* selectedShortcut() const;
    void setSelectedShortcut(ShortcutItem* item);

    bool showInspector() const { return m_showInspector; }
    // Writes the user default on every assignment, also when the value is unchanged.
    void setShowInspector(bool show);
    void toggleInspector() { setShowInspector(!m_showInspector); }

signals:
    void sectionChanged();
    void selectedShortcutChanged();
    void showInspectorChanged(bool show);

private:
    UserDefaults& m_defaults;
    std::optional<LibrarySection> m_section = LibrarySection::all();
    ShortcutItem* m_selected = nullptr;
    bool m_showInspector = false;
};
