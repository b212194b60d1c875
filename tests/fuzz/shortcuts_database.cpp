// Opens arbitrary bytes as the Shortcuts app's database (in memory, read-only) and reads its
// rows: it must never crash, and every row it gives must be consistent.

#include "integration/ShortcutsDatabase.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
    if (size)
        std::memcpy(copy, data, size);
    if (sqlite3_deserialize(db, "main", copy, sqlite3_int64(size), sqlite3_int64(size),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) == SQLITE_OK) {
        const ShortcutsDatabase::Rows rows = ShortcutsDatabase::readRows(db);
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (it.key() != it->workflowID) std::abort();
            if (it->appBundleID && it->appBundleID->isEmpty()) std::abort();
            for (const auto& date : {it->createdAt, it->modifiedAt, it->lastRunAt})
                if (date && !date->isValid()) std::abort();
        }
    }
    sqlite3_close(db);
    return 0;
}
