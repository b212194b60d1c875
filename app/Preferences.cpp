/*
 * Reads and writes the shell's settings in a UserDefaults store. The free functions keep no copy:
 * each call goes to the store, with choices among several values held as text. BoolPreference ties
 * one key to an object and passes on the store's change signal, so its listeners also hear of
 * changes made elsewhere.
 */
#include "app/Preferences.h"

#include "platform/UserDefaults.h"

namespace Preferences {

namespace {
bool readBool(const UserDefaults& defaults, const char* key, bool fallback)
{
    return defaults.boolValue(QString::fromLatin1(key), fallback);
}
void writeBool(UserDefaults& defaults, const char* key, bool value)
{
    defaults.setValue(QString::fromLatin1(key), value);
}
} // namespace

bool syncOnLaunch(const UserDefaults& d) { return readBool(d, syncOnLaunchKey, syncOnLaunchDefault); }
void setSyncOnLaunch(UserDefaults& d, bool v) { writeBool(d, syncOnLaunchKey, v); }
bool doubleClickRuns(const UserDefaults& d) { return readBool(d, doubleClickRunsKey, doubleClickRunsDefault); }
void setDoubleClickRuns(UserDefaults& d, bool v) { writeBool(d, doubleClickRunsKey, v); }
bool includeSubfolders(const UserDefaults& d) { return readBool(d, includeSubfoldersKey, includeSubfoldersDefault); }
void setIncludeSubfolders(UserDefaults& d, bool v) { writeBool(d, includeSubfoldersKey, v); }
bool sortAscending(const UserDefaults& d) { return readBool(d, sortAscendingKey, sortAscendingDefault); }
void setSortAscending(UserDefaults& d, bool v) { writeBool(d, sortAscendingKey, v); }
bool showInspector(const UserDefaults& d) { return readBool(d, showInspectorKey, showInspectorDefault); }
void setShowInspector(UserDefaults& d, bool v) { writeBool(d, showInspectorKey, v); }

ShortcutSort sortKey(const UserDefaults& d)
{
    const QString stored = d.value(QString::fromLatin1(sortKeyKey)).toString();
    // Reading repairs nothing: an unknown text stays stored until setSortKey() replaces it.
    return ShortcutSort::fromRawValue(stored).value_or(ShortcutSort::libraryOrder);
}

void setSortKey(UserDefaults& d, ShortcutSort key)
{
    d.setValue(QString::fromLatin1(sortKeyKey), key.rawValue());
}

QString viewModeRawValue(ViewMode mode)
{
    // Whatever is not list becomes "grid", so a further mode needs its own text here and its own
    // test in viewMode(), or it would be read back as grid.
    return mode == ViewMode::list ? QStringLiteral("list") : QStringLiteral("grid");
}

ViewMode viewMode(const UserDefaults& d)
{
    const QVariant stored = d.value(QString::fromLatin1(viewModeKey));
    // The match is exact: "List" reads as grid.
    return stored.toString() == QLatin1String("list") ? ViewMode::list : ViewMode::grid;
}

void setViewMode(UserDefaults& d, ViewMode mode)
{
    d.setValue(QString::fromLatin1(viewModeKey), viewModeRawValue(mode));
}

} // namespace Preferences

// The store is held by reference and must outlive this object.
BoolPreference::BoolPreference(UserDefaults& defaults, const QString& key, bool fallback, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_key(key)
    , m_fallback(fallback)
{
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& changedKey) {
        // The signal names only the key, so the value is read again, with the same fallback as any
        // other read.
        if (changedKey == m_key)
            emit changed(value());
    });
}

bool BoolPreference::value() const
{
    return m_defaults.boolValue(m_key, m_fallback);
}

void BoolPreference::setValue(bool value)
{
    // Emits nothing itself: changed() follows from the store's own signal, so a write here and one
    // made elsewhere reach listeners by one path.
    m_defaults.setValue(m_key, value);
}
