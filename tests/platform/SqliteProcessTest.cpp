#include "platform/store/SqliteProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

namespace {

// In a process of its own: SQLite's count of the memory it holds while a connection with a
// thousand rows is open. Ends with 0 when nothing is counted, 1 when it is, 2 when the
// setting was refused.
[[noreturn]] void exitWithMemoryCount(bool configureFirst)
{
    if (configureFirst && !SqliteProcess::configure())
        std::exit(2);
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK
        || sqlite3_exec(db,
                        "create table t(x); with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
                        "insert into t select printf('%0100d', i) from n",
                        nullptr, nullptr, nullptr) != SQLITE_OK)
        std::exit(3);
    std::exit(sqlite3_memory_used() > 0 ? 1 : 0);
}

[[noreturn]] void exitWithLateSetting()
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    std::exit(SqliteProcess::configure() ? 0 : 2);
}

} // namespace

TEST(SqliteProcessDeathTest, SetBeforeTheFirstConnectionSqliteCountsNoMemory)
{
    // Each case needs a process in which SQLite has not started yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithMemoryCount(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exitWithMemoryCount(false), ::testing::ExitedWithCode(1), "") << "SQLite counts by default";
    EXPECT_EXIT(exitWithLateSetting(), ::testing::ExitedWithCode(2), "") << "refused once SQLite runs";
}
