#include "integration/ShortcutsDatabase.h"

#include "platform/FolderGrant.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimeZone>

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cmath>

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

QString& snapshotOverride()
{
    static QString directory;
    return directory;
}

std::optional<QString> grantedFolder()
{
    const QVariant stored = UserDefaults::standard().value(QLatin1String(kBookmarkKey));
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return FolderGrant::resolveBookmark(stored.toByteArray());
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

struct Connection {
    sqlite3* db = nullptr;
    ~Connection()
    {
        if (db)
            sqlite3_close(db);
    }
};

} // namespace

QString snapshotDirectory()
{
    if (!snapshotOverride().isEmpty())
        return snapshotOverride();
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = pavorinDataDirectory() + QStringLiteral("/Caches");
    return base + QStringLiteral("/ShortcutsSnapshot");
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
    request.message = QStringLiteral("Select the Shortcuts folder so Pavorin can show app icons the way Shortcuts does.");
    request.prompt = QStringLiteral("Grant Access");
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

std::optional<QString> makeSnapshot(const QString& folder, QString* error)
{
    const QString target = snapshotDirectory();
    if (!preparePrivateFolder(target, error))
        return std::nullopt;
    // Copies of an earlier read must not mix with this one (a stale journal would be replayed).
    for (const QString& name : databaseFiles())
        QFile::remove(target + u'/' + name);
    for (const QString& name : databaseFiles()) {
        const QString source = folder + u'/' + name;
        if (!QFileInfo::exists(source))
            continue;
        QFile file(source);
        if (!file.copy(target + u'/' + name)) {
            if (error)
                *error = file.errorString();
            return std::nullopt;
        }
    }
    return target + QStringLiteral("/Shortcuts.sqlite");
}

Rows rows(const QString& folder)
{
    const std::optional<QString> copy = makeSnapshot(folder);
    if (!copy)
        return {};
    Connection connection;
    if (sqlite3_open_v2(QFile::encodeName(*copy).constData(), &connection.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || !connection.db)
        return {};
    return readRows(connection.db);
}

Rows readRows(sqlite3* db)
{
    Rows result;
    for (const RawRow& raw : query(db, QString::fromLatin1(kQuery))) {
        if (std::optional<Row> row = makeRow(raw))
            result.insert(row->workflowID, std::move(*row));
    }
    return result;
}

QList<RawRow> query(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return {};
    }
    const int columns = sqlite3_column_count(statement);
    QList<RawRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        RawRow row;
        for (int i = 0; i < columns; ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(statement, i));
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_BLOB:
                // Only the size: the bytes themselves are never wanted.
                row.insert(name, QStringLiteral("<blob %1B>").arg(sqlite3_column_bytes(statement, i)));
                break;
            case SQLITE_NULL:
                row.insert(name, QStringLiteral("NULL"));
                break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row.insert(name, text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, i)) : QString());
            }
            }
        }
        rows.append(std::move(row));
    }
    sqlite3_finalize(statement);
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
