#include "integration/ShortcutsDatabase.h"

#include "platform/BoundedFile.h"
#include "platform/FolderGrant.h"
#include "platform/SqliteBounds.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTimeZone>

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <atomic>
#include <cmath>
#include <functional>

namespace ShortcutsDatabase {
namespace {

constexpr const char* kQuery =
    "select ZWORKFLOWID, ZASSOCIATEDAPPBUNDLEIDENTIFIER, ZHASUSERPROVIDEDNAMEORICON, ZCREATIONDATE, "
    "ZMODIFICATIONDATE, ZLASTRUNEVENTDATE from ZSHORTCUT where ZTOMBSTONED = 0 or ZTOMBSTONED is null";

const QStringList& databaseFiles()
{
    static const QStringList files = {QStringLiteral("Shortcuts.sqlite"), QStringLiteral("Shortcuts.sqlite-wal"),
                                      QStringLiteral("Shortcuts.sqlite-shm")};
    return files;
}

std::atomic<bool>& readsAbandoned()
{
    static std::atomic<bool> abandoned{false};
    return abandoned;
}

// The connection of the read in progress, for abandonReads() to interrupt. The mutex keeps it
// from being closed while it is interrupted.
struct OpenRead {
    QMutex mutex;
    sqlite3* db = nullptr;
};
OpenRead& openRead()
{
    static OpenRead read;
    return read;
}

// Past the read's deadline, or the program is quitting.
bool mustStop(const QDeadlineTimer& deadline)
{
    return deadline.hasExpired() || readsAbandoned().load();
}

QString& snapshotOverride()
{
    static QString directory;
    return directory;
}

const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Owner-only, and a real folder rather than a link someone planted in its place.
bool preparePrivateFolder(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        if (error)
            *error = QStringLiteral("%1 is not a folder.").arg(path);
        return false;
    }
    if (!QDir().mkpath(path)) {
        if (error)
            *error = QStringLiteral("Could not create %1.").arg(path);
        return false;
    }
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        if (error)
            *error = QStringLiteral("Could not protect %1.").arg(path);
        return false;
    }
    return true;
}

// The read's connection, known to abandonReads() while it is open.
struct Connection {
    sqlite3* db = nullptr;
    bool open(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK || !db)
            return false;
        const QMutexLocker lock(&openRead().mutex);
        openRead().db = db;
        return true;
    }
    ~Connection()
    {
        {
            const QMutexLocker lock(&openRead().mutex);
            if (openRead().db == db)
                openRead().db = nullptr;
        }
        if (db)
            sqlite3_close(db);
    }
};

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Copies one file of the folder in chunks, never more than the bound and never past the
// deadline. A source that is missing is nothing to copy; anything else that is not a regular
// file inside the folder (also through links) is refused before it is opened for reading, so a
// pipe or a device cannot hold the read and a link cannot bring in a database from elsewhere.
bool copyBounded(const QString& folder, const QString& name, const QString& target, const Limits& limits,
                 const QDeadlineTimer& deadline, QString* error)
{
    const QString source = folder + u'/' + name;
    RegularFileRead refusal;
    const std::unique_ptr<QFile> in = openRegularFileInside(folder, name, limits.maxFileBytes, &refusal);
    if (!in) {
        if (refusal.status == RegularFileRead::Status::Missing)
            return true;
        return fail(error, QStringLiteral("%1 is not copied: %2.").arg(source, refusal.reason));
    }
    QFile out(target);
    // New only: something planted at the target since the old copies went is not written through.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(error, out.errorString());
    constexpr qint64 chunkBytes = 1024 * 1024;
    QByteArray chunk(qsizetype(chunkBytes), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (mustStop(deadline))
            return fail(error, QStringLiteral("Copying %1 took too long.").arg(source));
        // One byte past the bound notices a file that grew after it was opened.
        const qint64 n = in->read(chunk.data(), std::min(chunkBytes, limits.maxFileBytes + 1 - total));
        if (n < 0)
            return fail(error, in->errorString());
        if (n == 0)
            break;
        total += n;
        if (total > limits.maxFileBytes)
            return fail(error, QStringLiteral("%1 is larger than %2 bytes.").arg(source).arg(limits.maxFileBytes));
        if (out.write(chunk.constData(), n) != n)
            return fail(error, out.errorString());
    }
    return out.flush() || fail(error, out.errorString());
}

std::optional<QString> snapshotWithin(const QString& folder, const Limits& limits, const QDeadlineTimer& deadline,
                                      QString* error)
{
    const QString target = snapshotDirectory();
    if (!preparePrivateFolder(target, error))
        return std::nullopt;
    // Copies of an earlier read must not mix with this one (a stale journal would be replayed).
    for (const QString& name : databaseFiles())
        QFile::remove(target + u'/' + name);
    for (const QString& name : databaseFiles())
        if (!copyBounded(folder, name, target + u'/' + name, limits, deadline, error))
            return std::nullopt;
    return target + QStringLiteral("/Shortcuts.sqlite");
}

int pastDeadline(void* deadline)
{
    return mustStop(*static_cast<const QDeadlineTimer*>(deadline)) ? 1 : 0;
}

// Steps the statement and hands each row, rendered as text, to `take`, which ends the walk by
// returning false. The walk also ends when a step fails or the deadline passes (SQLite checks
// it every thousand steps of its program, so a query that would never end stops too).
void forEachRow(sqlite3* db, const QString& sql, const Limits& limits, const QDeadlineTimer& deadline,
                const std::function<bool(const RawRow&)>& take)
{
    sqlite3_progress_handler(db, 1000, &pastDeadline, const_cast<QDeadlineTimer*>(&deadline));
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK && statement) {
        const int columns = sqlite3_column_count(statement);
        QStringList names;
        for (int i = 0; i < columns; ++i)
            names << QString::fromUtf8(sqlite3_column_name(statement, i));
        bool more = true;
        while (more && !mustStop(deadline) && sqlite3_step(statement) == SQLITE_ROW) {
            RawRow row;
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_BLOB:
                    // Only the size: the bytes themselves are never wanted.
                    row.insert(names[i], QStringLiteral("<blob %1B>").arg(sqlite3_column_bytes(statement, i)));
                    break;
                case SQLITE_NULL:
                    row.insert(names[i], QStringLiteral("NULL"));
                    break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                    const int bytes = sqlite3_column_bytes(statement, i);
                    // No fact read here is that long: such a cell counts as absent.
                    if (bytes > limits.maxTextBytes)
                        row.insert(names[i], QStringLiteral("NULL"));
                    else
                        row.insert(names[i], text ? QString::fromUtf8(text, bytes) : QString());
                }
                }
            }
            more = take(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

Rows readRowsWithin(sqlite3* db, const Limits& limits, const QDeadlineTimer& deadline)
{
    Rows result;
    SqliteBounds::limitConnection(db);
    // Shortcuts that are computed (a view, a virtual table, generated columns) may be as large
    // and take as long as their author likes: only stored ones are read.
    if (!SqliteBounds::isStoredTable(db, "ZSHORTCUT"))
        return result;
    int live = 0;
    forEachRow(db, QString::fromLatin1(kQuery), limits, deadline, [&](const RawRow& raw) {
        if (std::optional<Row> row = makeRow(raw))
            result.insert(row->workflowID, std::move(*row));
        return ++live < limits.maxRows;
    });
    // The program is quitting: nobody is left to apply what was read.
    if (readsAbandoned().load())
        return {};
    return result;
}

} // namespace

std::optional<QString> grantedFolder()
{
    const QVariant stored = UserDefaults::standard().value(QLatin1String(kBookmarkKey));
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return FolderGrant::resolveBookmark(stored.toByteArray());
}

QString snapshotDirectory()
{
    if (!snapshotOverride().isEmpty())
        return snapshotOverride();
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = pavorinDataDirectory() + QStringLiteral("/Caches");
    return base + QStringLiteral("/ShortcutsSnapshot");
}

void abandonReads(bool abandoned)
{
    readsAbandoned() = abandoned;
    if (!abandoned)
        return;
    // Ends the statement at its next step, also one that computes a long time in one.
    const QMutexLocker lock(&openRead().mutex);
    if (openRead().db)
        sqlite3_interrupt(openRead().db);
}

void setSnapshotDirectory(const QString& directory)
{
    snapshotOverride() = directory;
}

bool hasFolderAccess()
{
    return grantedFolder().has_value();
}

bool chooseShortcutsFolder()
{
    FolderGrant::Request request;
    // This system's Shortcuts app keeps its library in the stand-in's folder.
    request.startDirectory = standInShortcutsFolder();
    request.message = QCoreApplication::translate("ShortcutsDatabase", "Select the Shortcuts folder so Pavorin can show app icons the way Shortcuts does.");
    request.prompt = QCoreApplication::translate("ShortcutsDatabase", "Grant Access");
    const std::optional<QString> folder = FolderGrant::current().chooseFolder(request);
    if (!folder)
        return false;
    const QByteArray bookmark = FolderGrant::makeBookmark(*folder);
    if (bookmark.isEmpty())
        return false;
    UserDefaults::standard().setValue(QLatin1String(kBookmarkKey), bookmark);
    return true;
}

std::optional<Rows> loadRows()
{
    const std::optional<QString> folder = grantedFolder();
    if (!folder)
        return std::nullopt;
    return rows(*folder);
}

std::optional<QString> makeSnapshot(const QString& folder, QString* error, const Limits& limits)
{
    return snapshotWithin(folder, limits, QDeadlineTimer(limits.deadlineMs), error);
}

Rows rows(const QString& folder, const Limits& limits)
{
    // One read at a time: every read replaces the copies in the one snapshot folder.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    const QDeadlineTimer deadline(limits.deadlineMs);
    const std::optional<QString> copy = snapshotWithin(folder, limits, deadline, nullptr);
    if (!copy)
        return {};
    Connection connection;
    if (!connection.open(*copy))
        return {};
    return readRowsWithin(connection.db, limits, deadline);
}

Rows readRows(sqlite3* db, const Limits& limits)
{
    return readRowsWithin(db, limits, QDeadlineTimer(limits.deadlineMs));
}

QList<RawRow> query(sqlite3* db, const QString& sql, const Limits& limits)
{
    QList<RawRow> rows;
    forEachRow(db, sql, limits, QDeadlineTimer(limits.deadlineMs), [&](const RawRow& row) {
        rows.append(row);
        return rows.size() < limits.maxRows;
    });
    return rows;
}

std::optional<QDateTime> parseDate(const QString& text)
{
    // A plain decimal number with an optional sign and exponent, read the same in every locale
    // (the C library's conversion follows the process locale, which Qt takes from the environment).
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size() || bytes.size() > 64)
        return std::nullopt;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // One optional sign, then a digit or a point: this also keeps out "inf" and "nan".
    const char* number = (*begin == '+' || *begin == '-') ? begin + 1 : begin;
    if (number == end || !(std::isdigit(static_cast<unsigned char>(*number)) || *number == '.'))
        return std::nullopt;
    if (*begin == '+')
        ++begin; // the conversion below takes a minus sign only
    double seconds = 0;
    const auto [stop, ec] = std::from_chars(begin, end, seconds, std::chars_format::general);
    if (ec != std::errc() || stop != end || !std::isfinite(seconds))
        return std::nullopt;
    // Far outside any real date, and past what a millisecond count can hold.
    if (std::fabs(seconds) > 1.0e13)
        return std::nullopt;
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

std::optional<Row> makeRow(const RawRow& raw)
{
    const auto id = raw.constFind(QStringLiteral("ZWORKFLOWID"));
    if (id == raw.constEnd() || *id == QLatin1String("NULL"))
        return std::nullopt;
    Row row;
    row.workflowID = *id;
    const QString app = raw.value(QStringLiteral("ZASSOCIATEDAPPBUNDLEIDENTIFIER"));
    if (!app.isEmpty() && app != QLatin1String("NULL"))
        row.appBundleID = app;
    row.userProvidedIcon = raw.value(QStringLiteral("ZHASUSERPROVIDEDNAMEORICON")) == QLatin1String("1");
    const auto date = [&raw](const char* column) -> std::optional<QDateTime> {
        const auto it = raw.constFind(QLatin1String(column));
        if (it == raw.constEnd() || *it == QLatin1String("NULL"))
            return std::nullopt;
        return parseDate(*it);
    };
    row.createdAt = date("ZCREATIONDATE");
    row.modifiedAt = date("ZMODIFICATIONDATE");
    row.lastRunAt = date("ZLASTRUNEVENTDATE");
    return row;
}

} // namespace ShortcutsDatabase
