#pragma once

// Reading an SQLite database that comes from outside the program, whose schema its author
// wrote. A view, a virtual table or a generated column computes what its author likes each time
// it is read (a value of a gigabyte, a row that never ends), so a reader reads only stored
// tables; and the connection's limits keep every value, also one computed along the way, small
// enough that a read never holds much memory.

struct sqlite3;

namespace SqliteBounds {

// The longest text or blob a bounded connection makes or reads.
inline constexpr int kMaxValueBytes = 16 * 1024 * 1024;

// Sets the limits on a freshly opened connection, and keeps the schema from calling functions
// that are not marked safe for it.
void limitConnection(sqlite3* db);

// Whether `table` of the main schema is a stored table: a table, not a view or a virtual table,
// without generated columns. False when the schema cannot be read.
bool isStoredTable(sqlite3* db, const char* table);

} // namespace SqliteBounds
