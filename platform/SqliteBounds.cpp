#include "platform/SqliteBounds.h"

#include <sqlite3.h>

#include <cstring>

namespace SqliteBounds {

void limitConnection(sqlite3* db)
{
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // The page cache stays small whatever the file's header suggests.
    sqlite3_exec(db, "pragma cache_size = -2048", nullptr, nullptr, nullptr);
}

bool isStoredTable(sqlite3* db, const char* table)
{
    bool stored = false;
    sqlite3_stmt* statement = nullptr;
    // The kind as SQLite itself understands the schema ("table", "view", "virtual", "shadow"),
    // not as its text reads.
    if (sqlite3_prepare_v2(db, "select type from pragma_table_list where schema = 'main' and name = ?1 collate nocase",
                           -1, &statement, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            stored = type && std::strcmp(type, "table") == 0;
        }
    }
    sqlite3_finalize(statement);
    if (!stored)
        return false;
    // Hidden is 2 or 3 for a generated column (1 for a virtual table's hidden ones).
    statement = nullptr;
    if (sqlite3_prepare_v2(db, "select count(*) from pragma_table_xinfo(?1) where hidden != 0", -1, &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
    stored = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 0;
    sqlite3_finalize(statement);
    return stored;
}

} // namespace SqliteBounds
