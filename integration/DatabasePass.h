#pragma once

// The database pass: copies what only the Shortcuts app's own database knows about each
// shortcut (creation, modification and last-run dates, and the app it belongs to) into the
// library, and gives shortcuts that belong to an app that app's icon. The database is read off
// the main thread without touching a record; its rows come back to the main thread, where the
// records are found and written. Reports nothing, and a failure anywhere, or a read that
// reaches a bound, leaves the library as it was.

#include "integration/ShortcutsDatabase.h"

#include <functional>
#include <optional>

class AppIconSource;
class ObjectContext;

namespace DatabasePass {

inline constexpr const char* kDrawnAppIconVersionKey = "drawnAppIconVersion";
inline constexpr int kDrawnAppIconVersion = 2;
inline constexpr int kMaxConcurrentLookups = 4;

using RowLoader = std::function<std::optional<ShortcutsDatabase::Rows>()>;

// Runs one pass over every shortcut item of the context; call on the main thread. The rows come
// from `loadRows`, run on another thread (by default: the Shortcuts folder granted when the pass
// starts). `done` runs once on the main thread, always later, when the pass has finished; it
// may be empty.
void apply(ObjectContext& context, AppIconSource& icons, std::function<void()> done, RowLoader loadRows = {});

// The main thread's part of a pass, given the rows read. `done` runs before this returns when
// nothing needed the network, later otherwise.
void applyRows(ObjectContext& context, AppIconSource& icons, std::function<void()> done,
               const std::optional<ShortcutsDatabase::Rows>& rows);

} // namespace DatabasePass
