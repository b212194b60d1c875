#pragma once

// A Shortcuts-app database for the benchmarks: "Shortcuts.sqlite" in a folder with one live row
// per shortcut (dates a second apart, every tenth with a name or icon the user chose).

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <cstdlib>

// `identifier(i)` names row i's shortcut, `app(i)` its associated app (empty: none).
template <class Identifier, class App> void writeShortcutsDatabase(const QString& folder, int count, Identifier identifier, App app)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Shortcuts.sqlite"));
    QFile::remove(QString::fromLocal8Bit(path));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        std::abort();
    sqlite3_exec(db,
                 "create table ZSHORTCUT (Z_PK integer primary key, ZTOMBSTONED integer, "
                 "ZHASUSERPROVIDEDNAMEORICON integer, ZCREATIONDATE timestamp, ZMODIFICATIONDATE timestamp, "
                 "ZLASTRUNEVENTDATE timestamp, ZASSOCIATEDAPPBUNDLEIDENTIFIER varchar, ZWORKFLOWID varchar);"
                 "begin;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into ZSHORTCUT values (null, 0, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        const QByteArray id = identifier(i).toUtf8();
        const QString appID = app(i);
        const QByteArray appUtf8 = appID.toUtf8();
        sqlite3_bind_int(insert, 1, i % 10 == 0);
        sqlite3_bind_double(insert, 2, 700000000.0 + i);
        sqlite3_bind_double(insert, 3, 760000000.5 + i);
        sqlite3_bind_double(insert, 4, 780000000.25 + i);
        if (appID.isEmpty())
            sqlite3_bind_null(insert, 5);
        else
            sqlite3_bind_text(insert, 5, appUtf8.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
