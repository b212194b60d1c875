#pragma once

// Reads per-shortcut facts that only the Shortcuts app's own database holds (associated app,
// whether the user chose the name or icon, creation, modification and last-run dates) from a
// private copy of that database. Reports no errors: every failure yields no rows.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct sqlite3;

namespace ShortcutsDatabase {

struct Row {
    QString workflowID;
    std::optional<QString> appBundleID;
    bool userProvidedIcon = false;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> modifiedAt;
    std::optional<QDateTime> lastRunAt;

    friend bool operator==(const Row&, const Row&) = default;
};

using Rows = QHash<QString, Row>;
// One result row: column name to the column's value as text.
using RawRow = QHash<QString, QString>;

inline constexpr const char* kBookmarkKey = "shortcutsFolderBookmark";

// Whether a stored grant names a folder that can still be read.
bool hasFolderAccess();
// Lets the user choose the Shortcuts folder and stores the grant; false when cancelled
// (an earlier grant then stays).
bool chooseShortcutsFolder();
// None when there is no usable grant; otherwise the rows read, possibly none.
std::optional<Rows> loadRows();

// The rows of the database in the folder, read from a fresh copy; empty on any failure.
Rows rows(const QString& folder);
// Copies the database and its two companion files into the snapshot folder and returns where
// the database copy is (also when there was none to copy); none, with the reason, on failure.
std::optional<QString> makeSnapshot(const QString& folder, QString* error = nullptr);
// The rows of an open database, by the query and the row rules; empty on any failure.
Rows readRows(sqlite3* db);
// Runs one statement and renders every cell as text.
QList<RawRow> query(sqlite3* db, const QString& sql);
// A raw row as a Row; none when it has no usable workflow identifier.
std::optional<Row> makeRow(const RawRow& raw);
// Seconds since 1 January 2001 UTC, written as a plain decimal number, as a date.
std::optional<QDateTime> parseDate(const QString& text);

// The private per-user folder the copies go to. Tests move it into a temporary folder.
QString snapshotDirectory();
void setSnapshotDirectory(const QString& directory);

} // namespace ShortcutsDatabase
