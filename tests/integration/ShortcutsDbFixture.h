#pragma once

// Writes Shortcuts-app databases for tests through the SQLite C API, so each cell's storage
// class (text, integer, real, blob, NULL) is exactly the one a test asks for.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <sqlite3.h>

#include <utility>
#include <variant>

namespace dbfixture {

struct Blob {
    int size = 0;
};
struct Null {};
using Cell = std::variant<QString, qint64, double, Blob, Null>;
using Values = QList<std::pair<QString, Cell>>;

// Untyped columns: no affinity turns a bound value into another storage class.
inline constexpr const char* kUntypedTable =
    "create table ZSHORTCUT (Z_PK integer primary key, ZWORKFLOWID, ZASSOCIATEDAPPBUNDLEIDENTIFIER, "
    "ZHASUSERPROVIDEDNAMEORICON, ZCREATIONDATE, ZMODIFICATIONDATE, ZLASTRUNEVENTDATE, ZTOMBSTONED, ZNAME)";
// Column types as the Shortcuts app declares them.
inline constexpr const char* kTypedTable =
    "create table ZSHORTCUT (Z_PK integer primary key, ZTOMBSTONED integer, ZHASUSERPROVIDEDNAMEORICON integer, "
    "ZCREATIONDATE timestamp, ZMODIFICATIONDATE timestamp, ZLASTRUNEVENTDATE timestamp, "
    "ZASSOCIATEDAPPBUNDLEIDENTIFIER varchar, ZNAME varchar, ZWORKFLOWID varchar)";

class Database {
public:
    // Creates "Shortcuts.sqlite" in the folder (in WAL mode when asked) with the table.
    explicit Database(const QString& folder, const char* createTable = kUntypedTable, bool wal = true)
        : m_path(folder + QStringLiteral("/Shortcuts.sqlite"))
    {
        QDir().mkpath(folder);
        EXPECT_EQ(sqlite3_open(QFile::encodeName(m_path).constData(), &m_db), SQLITE_OK);
        exec("pragma synchronous=off"); // test files need no durability
        if (wal)
            exec("pragma journal_mode=wal");
        if (createTable)
            exec(createTable);
    }
    ~Database() { close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return m_db; }
    QString path() const { return m_path; }

    void exec(const char* sql)
    {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << " in " << sql;
        sqlite3_free(message);
    }

    void insert(const Values& values, const char* table = "ZSHORTCUT")
    {
        QStringList columns, marks;
        for (const auto& [column, cell] : values) {
            columns << column;
            marks << QStringLiteral("?");
        }
        const QByteArray sql = QStringLiteral("insert into %1 (%2) values (%3)")
                                   .arg(QLatin1String(table), columns.join(u','), marks.join(u','))
                                   .toUtf8();
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        int index = 1;
        for (const auto& [column, cell] : values) {
            if (const auto* text = std::get_if<QString>(&cell)) {
                const QByteArray utf8 = text->toUtf8();
                sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            } else if (const auto* integer = std::get_if<qint64>(&cell)) {
                sqlite3_bind_int64(statement, index, *integer);
            } else if (const auto* real = std::get_if<double>(&cell)) {
                sqlite3_bind_double(statement, index, *real);
            } else if (const auto* blob = std::get_if<Blob>(&cell)) {
                sqlite3_bind_zeroblob(statement, index, blob->size);
            } else {
                sqlite3_bind_null(statement, index);
            }
            ++index;
        }
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(statement);
    }

    // Moves everything written so far into the main file; later rows live only in the WAL file.
    void checkpoint() { exec("pragma wal_checkpoint(truncate)"); }

    // Closes without folding the WAL into the main file, leaving "-wal" and "-shm" behind, as
    // the Shortcuts app does while it runs.
    void closeKeepingWal()
    {
        if (!m_db)
            return;
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        close();
    }

    void close()
    {
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

// One shortcut's row with the usual columns; pass further values to override or add.
inline Values shortcut(const QString& id, Values more = {})
{
    Values values{{QStringLiteral("ZWORKFLOWID"), id}};
    values += more;
    return values;
}

} // namespace dbfixture
