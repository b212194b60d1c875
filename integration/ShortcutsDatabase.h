#pragma once

// Reads per-shortcut facts that only the Shortcuts app's own database holds (associated app,
// whether the user chose the name or icon, creation, modification and last-run dates) from a
// private copy of that database. Reports no errors: every failure yields no rows.
//
// A read touches no record and may run on any thread (one read at a time; others wait). It is
// bounded: only regular files are copied, each up to a size, the copy and the query share one
// deadline, and no more rows are read than a library can hold. Only a stored ZSHORTCUT table is
// read (platform/SqliteBounds: not a view, nor one with computed columns), on a connection whose
// limits keep every value small. A query that stops part-way
// (a damaged page, the deadline, the row bound) gives the rows read before it stopped: a pass
// writes only the shortcuts that have a row, so those rows are as good as a whole read's.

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

// Bounds on one read.
struct Limits {
    qint64 maxFileBytes = 256 * 1024 * 1024; // each of the database and its two companions
    int deadlineMs = 10000;                  // the copy and the query together
    // Live shortcut rows read, twice the largest library the program is made for; the first
    // rows are kept past it.
    int maxRows = 2'000'000;
    int maxTextBytes = 256;                  // longer identifiers and app identifiers read as NULL
};

// Whether a stored grant names a folder that can still be read.
bool hasFolderAccess();
// Lets the user choose the Shortcuts folder and stores the grant; false when cancelled
// (an earlier grant then stays).
bool chooseShortcutsFolder();
// The folder of a usable grant; none without one. Reads the user defaults: main thread only.
std::optional<QString> grantedFolder();
// None when there is no usable grant; otherwise the rows read, possibly none.
std::optional<Rows> loadRows();

// The rows of the database in the folder, read from a fresh copy; empty when the copy or the
// query fails before the first row, the rows read so far when the query stops later.
Rows rows(const QString& folder, const Limits& limits = {});
// Copies the database and its two companion files into the snapshot folder and returns where
// the database copy is (also when there was none to copy); none, with the reason, on failure.
// A companion that is missing is not copied; one that is not a regular file inside the folder
// (a link to a file elsewhere is not), or too large, or a copy past the deadline, fails the
// snapshot.
std::optional<QString> makeSnapshot(const QString& folder, QString* error = nullptr, const Limits& limits = {});
// The rows of an open database, by the query and the row rules, up to where the query stopped.
Rows readRows(sqlite3* db, const Limits& limits = {});
// Runs one statement and renders every cell as text (a text longer than the limits' bound as
// NULL); the rows read before the statement failed, ran past the deadline or reached the row
// bound.
QList<RawRow> query(sqlite3* db, const QString& sql, const Limits& limits = {});
// A raw row as a Row; none when it has no usable workflow identifier.
std::optional<Row> makeRow(const RawRow& raw);
// Seconds since 1 January 2001 UTC, written as a plain decimal number, as a date.
std::optional<QDateTime> parseDate(const QString& text);

// Ends every read in progress, and makes every later one give no rows, until called with false:
// the program is quitting, and its end waits for the threads that read.
void abandonReads(bool abandoned = true);

// The private per-user folder the copies go to. Tests move it into a temporary folder.
QString snapshotDirectory();
void setSnapshotDirectory(const QString& directory);

} // namespace ShortcutsDatabase
