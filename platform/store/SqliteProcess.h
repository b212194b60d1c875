#pragma once

// How SQLite runs in this process, set once before the first connection opens.

namespace SqliteProcess {

// Turns off SQLite's process-wide memory statistics. With them on, every allocation and free in
// SQLite takes one global lock, so a save on the main thread waits whenever the store's log
// copier, on its own thread, holds that lock across a slow free. Call before any connection
// opens; gives whether SQLite took the setting (false once SQLite is already running).
bool configure();

} // namespace SqliteProcess
