#pragma once

// The preferences of the application shell and the organiser: keys, stored forms and the default
// each reader supplies when a key was never written. Nothing is registered: a key is first
// written by one of its writers.

#include "model/ShortcutSort.h"

#include <QObject>
#include <QString>

class UserDefaults;

// How the content column lays out a section; stored as its raw value.
enum class ViewMode { grid, list };

namespace Preferences {

inline constexpr auto syncOnLaunchKey = "syncOnLaunch";
inline constexpr auto doubleClickRunsKey = "doubleClickRuns";
inline constexpr auto includeSubfoldersKey = "includeSubfolders";
inline constexpr auto viewModeKey = "viewMode";
inline constexpr auto sortKeyKey = "sortKey";
inline constexpr auto sortAscendingKey = "sortAscending";
inline constexpr auto showInspectorKey = "showInspector";

inline constexpr bool syncOnLaunchDefault = true;
inline constexpr bool doubleClickRunsDefault = true;
inline constexpr bool includeSubfoldersDefault = true;
inline constexpr bool sortAscendingDefault = true;
inline constexpr bool showInspectorDefault = false;

bool syncOnLaunch(const UserDefaults& defaults);
void setSyncOnLaunch(UserDefaults& defaults, bool value);
bool doubleClickRuns(const UserDefaults& defaults);
void setDoubleClickRuns(UserDefaults& defaults, bool value);
bool includeSubfolders(const UserDefaults& defaults);
void setIncludeSubfolders(UserDefaults& defaults, bool value);
bool sortAscending(const UserDefaults& defaults);
void setSortAscending(UserDefaults& defaults, bool value);
bool showInspector(const UserDefaults& defaults);
void setShowInspector(UserDefaults& defaults, bool value);

// Stored as the key's raw value; a text that names no key reads as libraryOrder.
ShortcutSort sortKey(const UserDefaults& defaults);
void setSortKey(UserDefaults& defaults, ShortcutSort key);

// A stored text that names no mode reads as grid.
ViewMode viewMode(const UserDefaults& defaults);
void setViewMode(UserDefaults& defaults, ViewMode mode);
QString viewModeRawValue(ViewMode mode);

} // namespace Preferences

// A two-way binding to one Bool preference: reads through the default of the table, writes the
// key directly, and tells its listeners when anyone changes the key.
class BoolPreference : public QObject {
    Q_OBJECT
public:
    BoolPreference(UserDefaults& defaults, const QString& key, bool fallback, QObject* parent = nullptr);
    bool value() const;
    void setValue(bool value);
    QString key() const { return m_key; }

signals:
    void changed(bool value);

private:
    UserDefaults& m_defaults;
    QString m_key;
    bool m_fallback;
};
