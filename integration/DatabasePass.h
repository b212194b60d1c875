#pragma once

// The database pass: copies what only the Shortcuts app's own database knows about each
// shortcut (creation, modification and last-run dates, and the app it belongs to) into the
// library, and gives shortcuts that belong to an app that app's icon. The database is read off
// the main thread without touching a record; its rows come back to the main thread, where the
// records are found and written. Reports nothing; a read that fails writes nothing, and one
// that stops part-way writes the shortcuts whose rows it read.

#include "integration/ShortcutsDatabase.h"

#include <chrono>
#include <functional>
#include <optional>

class AppIconSource;
class ObjectContext;

namespace DatabasePass {

inline constexpr const char* kDrawnAppIconVersionKey = "drawnAppIconVersion";
inline constexpr int kDrawnAppIconVersion = 2;
inline constexpr int kMaxConcurrentLookups = 4;

using RowLoader = std::function<std::optional<ShortcutsDatabase::Rows>()>;

// How long one slice of a pass takes, writing records and saving them, before the event loop's
// turn: within half a frame.
inline constexpr std::chrono::milliseconds kSliceBudget{8};

// Runs one pass over every shortcut item of the context; call on the main thread. The rows come
// from `loadRows`, run on another thread (by default: the Shortcuts folder granted when the pass
// starts). `done` runs once on the main thread, always later, when the pass has finished; it
// may be empty.
void apply(ObjectContext& context, AppIconSource& icons, std::function<void()> done, RowLoader loadRows = {},
           std::chrono::nanoseconds sliceBudget = kSliceBudget);

// The main thread's part of a pass, given the rows read: the records are written in slices of
// about `sliceBudget` (zero: one item a slice), each slice saving what it wrote within that
// budget, the first before this returns. `done` runs once when the pass has finished, before this returns when the first
// slice was enough. The context and the icon source may go while the pass runs; it then writes no more
// and ends.
void applyRows(ObjectContext& context, AppIconSource& icons, std::function<void()> done,
               std::optional<ShortcutsDatabase::Rows> rows, std::chrono::nanoseconds sliceBudget = kSliceBudget);

} // namespace DatabasePass
