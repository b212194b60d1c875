/*
 * Makes one sqlite3_config call and turns its result code into a bool.
 */
#include "platform/store/SqliteProcess.h"

#include <sqlite3.h>

bool SqliteProcess::configure()
{
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}
