#pragma once

// The database pass: copies what only the Shortcuts app's own database knows about each
// shortcut (creation, modification and last-run dates, and the app it belongs to) into the
// library, and gives shortcuts that belong to an app that app's icon. Runs on the main thread;
// reports nothing, and a failure anywhere leaves the library as it was.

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

// Runs one pass over every shortcut item of the context. `done` runs once on the main thread
// when the pass has finished: before this returns when nothing needed the network, later
// otherwise; it may be empty. The rows come from `loadRows` (the granted Shortcuts folder by default).
void apply(ObjectContext& context, AppIconSource& icons, std::function<void()> done,
           const RowLoader& loadRows = ShortcutsDatabase::loadRows);

} // namespace DatabasePass
