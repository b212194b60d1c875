/*
 * Checks how a shortcuts database in a folder becomes a map of rows keyed by workflow identifier.
 * The plain tests cover the small steps: text to date, raw text row to typed row, and SQL result
 * to raw rows. The fixture tests then run whole reads, in which the database and its journal are
 * copied to a snapshot folder and the copy is queried, against damaged, locked, computed,
 * oversized and slow inputs. Defaults, folder grant, snapshot folder and the abandoned-reads flag
 * are process-wide, so the fixture sets them up before a test and resets them afterwards. A
 * parameterised suite at the centre swaps one database file at a time for another kind of file.
 */
#include "integration/ShortcutsDatabase.h"
#include "ShortcutsDbFixture.h"

#include "platform/FolderGrant.h"
#include "platform/UserDefaults.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

using namespace dbfixture;
using ShortcutsDatabase::RawRow;
using ShortcutsDatabase::Row;

namespace {

// Expected dates are written as milliseconds from 2001-01-01T00:00 UTC, while the database holds
// seconds. So a cell of 86400.5 is compared with ref(86400500), and a negative count gives a
// moment before 2001.
QDateTime ref(qint64 msecs)
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(msecs);
}

// Chooses a folder without a window and remembers what it was asked.
class ScriptedGrant : public FolderGrant {
public:
    // Starts as nullopt, which acts as a cancelled dialog until a test sets a folder.
    std::optional<QString> answer;
    QList<Request> requests;
    std::optional<QString> chooseFolder(const Request& request) override
    {
        requests << request;
        return answer;
    }
};

// Gives a test its own Shortcuts folder, defaults file and snapshot folder under one temporary
// directory. The temp member has to stay first: members are initialised in declaration order, and
// the two paths after it are built from temp.path().
class ShortcutsDatabaseTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString shortcutsFolder = temp.path() + "/Library/Shortcuts";
    QString snapshots = temp.path() + "/private/ShortcutsSnapshot";
    // Not owned. It points at the object handed to FolderGrant in SetUp, so it is for use between
    // SetUp and TearDown only.
    ScriptedGrant* grant = nullptr;

    void SetUp() override
    {
        QDir().mkpath(shortcutsFolder);
        // The temporary defaults must be installed before the next line writes to them, otherwise
        // the folder setting would go into whatever store was current before.
        UserDefaults::setStandard(std::make_unique<UserDefaults>(temp.path() + "/defaults.ini"));
        UserDefaults::standard().setValue(shortcutsFolderDefaultsKey, shortcutsFolder);
        ShortcutsDatabase::setSnapshotDirectory(snapshots);
        auto g = std::make_unique<ScriptedGrant>();
        // The raw pointer is taken before the move, because g is empty once ownership has gone to
        // FolderGrant.
        grant = g.get();
        FolderGrant::setCurrent(std::move(g));
    }
    void TearDown() override
    {
        FolderGrant::setCurrent(nullptr);
        // Clears the flag that abandonReads() sets. Left on, it would make the reads of later
        // tests in the same process come back empty.
        ShortcutsDatabase::abandonReads(false);
        ShortcutsDatabase::setSnapshotDirectory({});
        UserDefaults::setStandard(nullptr);
    }

    // A failed ASSERT returns from this helper alone and the calling test goes on, so tests check
    // hasFolderAccess or loadRows themselves afterwards.
    void grantFolder(const QString& folder)
    {
        grant->answer = folder;
        ASSERT_TRUE(ShortcutsDatabase::chooseShortcutsFolder());
    }
};

TEST(ShortcutsDatabaseDates, ParseAsSecondsSinceTheReferenceDate)
{
    // The accepted forms are a plain decimal number with optional sign, fraction and exponent,
    // with nothing around it: "7.5E+08" is 750,000,000 seconds, hence 750,000,000,000 ms. Words
    // such as "inf" and "nan" are refused even though common number parsers take them. "1e400" is
    // too large for a double, while "1e300" fits a double but not a 64-bit count of milliseconds.
    // The last two entries are the texts that query() produces for a blob and for a null.
    const struct {
        const char* text;
        std::optional<qint64> msecs;
    } cases[] = {
        {"0", 0},
        {"86400.5", 86400500},
        {"-1", -1000},
        {"+5", 5000},
        {"1.5e2", 150000},
        {".25", 250},
        {"7.5E+08", 750000000000},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"abc", std::nullopt},
        {"1,5", std::nullopt},
        {"1e", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"1e400", std::nullopt},
        {"1e300", std::nullopt},
        {"+-1", std::nullopt},
        {"<blob 8B>", std::nullopt},
        {"NULL", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ShortcutsDatabase::parseDate(QString::fromLatin1(c.text));
        // Has to be an ASSERT: the comparison below dereferences parsed, which is valid only when
        // both sides agree that there is a value.
        ASSERT_EQ(parsed.has_value(), c.msecs.has_value());
        if (c.msecs) {
            EXPECT_EQ(*parsed, ref(*c.msecs));
        }
    }
    // Spells the date out in full, so that a wrong starting point in ref() could not cancel out
    // against the same mistake in the parser.
    EXPECT_EQ(ShortcutsDatabase::parseDate("86400.5")->toString(Qt::ISODateWithMs), "2001-01-02T00:00:00.500Z");
    EXPECT_FALSE(ShortcutsDatabase::parseDate(QString::fromUtf8("１")).has_value()); // full-width digit
}

TEST(ShortcutsDatabaseRows, RawRowsBecomeRowsByTheColumnRules)
{
    // Raw cells are text whatever their type in the database. The last date is "-60", a minute
    // before the reference date, and comes out as ref(-60000).
    RawRow full{{"ZWORKFLOWID", "A"}, {"ZASSOCIATEDAPPBUNDLEIDENTIFIER", "com.example.app"},
                {"ZHASUSERPROVIDEDNAMEORICON", "1"}, {"ZCREATIONDATE", "0"},
                {"ZMODIFICATIONDATE", "86400.5"}, {"ZLASTRUNEVENTDATE", "-60"}};
    const Row row = *ShortcutsDatabase::makeRow(full);
    EXPECT_EQ(row.workflowID, "A");
    EXPECT_EQ(row.appBundleID, "com.example.app");
    EXPECT_TRUE(row.userProvidedIcon);
    EXPECT_EQ(row.createdAt, ref(0));
    EXPECT_EQ(row.modifiedAt, ref(86400500));
    EXPECT_EQ(row.lastRunAt, ref(-60000));

    // A null or missing identifier gives no row at all, whereas an empty identifier still gives a
    // row, equal to a default Row. Code that takes rows from makeRow can therefore meet an empty
    // workflowID.
    EXPECT_FALSE(ShortcutsDatabase::makeRow({{"ZWORKFLOWID", "NULL"}}));
    EXPECT_FALSE(ShortcutsDatabase::makeRow({{"ZNAME", "x"}}));
    const Row empty = *ShortcutsDatabase::makeRow({{"ZWORKFLOWID", ""}});
    EXPECT_EQ(empty, Row{});

    // The flag is compared as text, so "1.0" and " 1" count as false just like "0". A real 1.0 can
    // still end up true when the column's type turns it into the integer 1 on storage, as the
    // typed-column test below shows.
    for (const char* flag : {"0", "2", "NULL", "1.0", "", " 1", "true"}) {
        SCOPED_TRACE(flag);
        EXPECT_FALSE(ShortcutsDatabase::makeRow({{"ZWORKFLOWID", "B"}, {"ZHASUSERPROVIDEDNAMEORICON", flag}})->userProvidedIcon);
    }
    // Both spellings of "no app" lead to an absent value instead of an empty string, so callers
    // have one case to test for.
    for (const char* app : {"", "NULL"})
        EXPECT_FALSE(ShortcutsDatabase::makeRow({{"ZWORKFLOWID", "B"}, {"ZASSOCIATEDAPPBUNDLEIDENTIFIER", app}})->appBundleID);
}

TEST(ShortcutsDatabaseQuery, RendersEveryStorageClassAsText)
{
    QTemporaryDir temp;
    // The columns are declared without a type, so SQLite applies no conversion and each value
    // keeps the storage class it was inserted with.
    Database db(temp.path(), "create table T (a, b, c, d, e, f, g)", false);
    db.insert({{"a", QString("text")}, {"b", qint64(42)}, {"c", 86400.5}, {"d", Blob{512}},
               {"e", Null{}}, {"f", QString("")}, {"g", Blob{0}}},
              "T");
    const QList<RawRow> rows = ShortcutsDatabase::query(db.handle(), "select * from T");
    ASSERT_EQ(rows.size(), 1);
    // A null becomes the text "NULL" and differs from an empty text, which stays empty. A blob is
    // reduced to its length, so its bytes never reach the row rules.
    EXPECT_EQ(rows[0], (RawRow{{"a", "text"}, {"b", "42"}, {"c", "86400.5"}, {"d", "<blob 512B>"},
                               {"e", "NULL"}, {"f", ""}, {"g", "<blob 0B>"}}));

    // A later column of the same name replaces an earlier one; a failed prepare gives nothing.
    EXPECT_EQ(ShortcutsDatabase::query(db.handle(), "select a as x, b as x from T")[0], (RawRow{{"x", "42"}}));
    // A query that cannot be prepared and one that matches nothing both return an empty list;
    // callers cannot tell them apart by the result.
    EXPECT_TRUE(ShortcutsDatabase::query(db.handle(), "select * from Missing").isEmpty());
    EXPECT_TRUE(ShortcutsDatabase::query(db.handle(), "select * from T where 0").isEmpty());
}

TEST_F(ShortcutsDatabaseTest, ReadsLiveRowsIncludingThoseOnlyInTheWalFile)
{
    Database db(shortcutsFolder);
    db.insert(shortcut("A", {{"ZASSOCIATEDAPPBUNDLEIDENTIFIER", QString("com.example.a")}, {"ZCREATIONDATE", 10.0},
                             {"ZTOMBSTONED", qint64(0)}}));
    db.insert(shortcut("Dup", {{"ZNAME", QString("first")}, {"ZCREATIONDATE", qint64(1)}}));
    db.insert(shortcut("Gone", {{"ZTOMBSTONED", qint64(1)}}));
    db.insert({{"ZWORKFLOWID", Null{}}, {"ZCREATIONDATE", 5.0}});
    // Divides the data in two: the rows inserted so far move into the main file, and those
    // inserted after this line stay in the WAL file.
    db.checkpoint();
    db.insert(shortcut("WalOnly", {{"ZLASTRUNEVENTDATE", 99.25}, {"ZHASUSERPROVIDEDNAMEORICON", qint64(1)}}));
    db.insert(shortcut("Dup", {{"ZNAME", QString("second")}, {"ZCREATIONDATE", qint64(2)}}));
    // An ordinary close of the last connection makes SQLite fold the WAL into the main file and
    // delete it, which would leave nothing for this test to prove. The two assertions below
    // confirm that both side files are still there.
    db.closeKeepingWal();
    ASSERT_TRUE(QFileInfo::exists(shortcutsFolder + "/Shortcuts.sqlite-wal"));
    ASSERT_TRUE(QFileInfo::exists(shortcutsFolder + "/Shortcuts.sqlite-shm"));

    const auto rows = ShortcutsDatabase::rows(shortcutsFolder);
    // Six rows go in and three keys come out: the tombstoned row and the one with a null
    // identifier are dropped, and the two "Dup" rows share one key.
    EXPECT_EQ(QSet<QString>(rows.keyBegin(), rows.keyEnd()), (QSet<QString>{"A", "Dup", "WalOnly"}));
    EXPECT_EQ(rows["A"].appBundleID, "com.example.a");
    EXPECT_EQ(rows["A"].createdAt, ref(10000));
    EXPECT_EQ(rows["Dup"].createdAt, ref(2000)); // the later row wins
    EXPECT_EQ(rows["WalOnly"].lastRunAt, ref(99250));
    EXPECT_TRUE(rows["WalOnly"].userProvidedIcon);

    // The main file alone does not hold the WAL rows: they really came from the copied journal.
    QTemporaryDir mainOnly;
    // Copying the main file by itself takes the data back to the checkpoint. "Dup" then has its
    // first date, 1 second, instead of the 2 seconds that only the journal holds.
    QFile::copy(shortcutsFolder + "/Shortcuts.sqlite", mainOnly.path() + "/Shortcuts.sqlite");
    const auto fromMain = ShortcutsDatabase::rows(mainOnly.path());
    EXPECT_TRUE(fromMain.contains("A"));
    EXPECT_FALSE(fromMain.contains("WalOnly"));
    EXPECT_EQ(fromMain["Dup"].createdAt, ref(1000));
}

TEST_F(ShortcutsDatabaseTest, TypedColumnsAndOddCellsReadByTheSameRules)
{
    Database db(shortcutsFolder, kTypedTable, false);
    // "yesterday" cannot be turned into a number, so it stays text and fails to parse as a date;
    // "12.5" is stored as a number and gives 12500 ms. One bad date leaves the rest of the row
    // usable.
    db.insert(shortcut("Text", {{"ZCREATIONDATE", QString("yesterday")}, {"ZMODIFICATIONDATE", QString("12.5")},
                                {"ZHASUSERPROVIDEDNAMEORICON", 1.0}}));
    // The 12 MiB blob reaches the date rule as a short "<blob ...>" text, so the date is absent
    // but the row is kept.
    db.insert(shortcut("Blob", {{"ZCREATIONDATE", Blob{12 * 1024 * 1024}}, {"ZASSOCIATEDAPPBUNDLEIDENTIFIER", QString("")}}));
    // The identifier is given as the integer 7, yet the row is found under the text key "7", since
    // keys are made from the rendered text.
    db.insert({{"ZWORKFLOWID", qint64(7)}, {"ZHASUSERPROVIDEDNAMEORICON", QString("1")}});
    db.close();

    const auto rows = ShortcutsDatabase::rows(shortcutsFolder);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows["Text"].createdAt);
    EXPECT_EQ(rows["Text"].modifiedAt, ref(12500)); // the timestamp column stores the text as a number
    EXPECT_TRUE(rows["Text"].userProvidedIcon);       // the integer column stores 1.0 as 1
    EXPECT_FALSE(rows["Blob"].createdAt);
    EXPECT_FALSE(rows["Blob"].appBundleID);
    EXPECT_TRUE(rows["7"].userProvidedIcon);
}

TEST_F(ShortcutsDatabaseTest, UnusableDatabasesGiveNoRows)
{
    // The file object is local to the lambda, so the bytes are flushed and the file closed before
    // the read that follows each call.
    const auto write = [this](const QByteArray& bytes) {
        QFile file(shortcutsFolder + "/Shortcuts.sqlite");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty()); // no database at all
    write("");
    EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty());
    write("this is not a database, just some text that goes on for a while");
    EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty());
    // A correct 16-byte SQLite header followed by garbage gets past a check of the file's
    // signature and fails later. The length is passed explicitly because the header ends in a zero
    // byte, which a plain C string conversion would drop.
    write(QByteArray("SQLite format 3\0", 16) + QByteArray(4096, '\xff'));
    EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty());
    QFile::remove(shortcutsFolder + "/Shortcuts.sqlite");

    {
        // The table has the right name but only two of the columns. Its stored shortcut is not
        // read in part: the result is empty, the same as for a database without the table.
        Database db(shortcutsFolder, "create table ZSHORTCUT (ZWORKFLOWID, ZCREATIONDATE)", false);
        db.insert(shortcut("A"));
    }
    EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty());
    QFile::remove(shortcutsFolder + "/Shortcuts.sqlite");
    {
        Database db(shortcutsFolder, "create table ZOTHER (x)", false);
    }
    EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty());

}

// A real database whose later pages are overwritten, so the read fails part-way: the rows read
// before the damage are kept (a pass writes only the shortcuts that have a row).
TEST_F(ShortcutsDatabaseTest, AReadThatFailsPartWayKeepsTheRowsReadBeforeTheFailure)
{
    {
        Database db(shortcutsFolder, kUntypedTable, false);
        db.exec("begin");
        // The names alone take 200 × 200 = 40,000 bytes, so the table spreads over about ten pages
        // of 4096 bytes. With fewer or shorter rows the damage below could hit all of them or
        // none.
        for (int i = 0; i < 200; ++i)
            db.insert(shortcut(QString("S%1").arg(i), {{"ZCREATIONDATE", qint64(i)}, {"ZNAME", QString(200, u'x')}}));
        db.exec("commit");
    }
    QFile file(shortcutsFolder + "/Shortcuts.sqlite");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Integer division rounds the middle of the file down to a page boundary: a file of 45056
    // bytes gives 22528, then 5 whole pages, so damage starts at 20480. The earlier pages, with
    // the schema and the first rows, stay intact.
    const qint64 damagedFrom = file.size() / 2 / 4096 * 4096;
    file.seek(damagedFrom);
    file.write(QByteArray(file.size() - damagedFrom, '\x5a'));
    file.close();
    // Asks SQLite directly whether the damage is noticed. The count has to walk the whole table
    // before it can return its row, so without this check a harmless overwrite could make the test
    // below meaningless.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(shortcutsFolder + "/Shortcuts.sqlite").constData(), &raw,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "select count(*) from ZSHORTCUT", -1, &statement, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_step(statement), SQLITE_ROW); // the whole table cannot be read
    sqlite3_finalize(statement);
    sqlite3_close(raw);

    const auto rows = ShortcutsDatabase::rows(shortcutsFolder);
    EXPECT_GT(rows.size(), 0);
    EXPECT_LT(rows.size(), 200);
    // Key and date were both made from the same i, so they can be checked against each other:
    // "S12" must carry ref(12000). A row put together from damaged data would break the match.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const int i = it.key().mid(1).toInt();
        EXPECT_EQ(it.key(), QString("S%1").arg(i));
        EXPECT_EQ(it->createdAt, ref(i * 1000LL)); // each kept row is whole
    }
}

TEST_F(ShortcutsDatabaseTest, ALockedDatabaseIsReadFromItsCopy)
{
    Database db(shortcutsFolder);
    db.insert(shortcut("A"));
    db.checkpoint();
    Database writer(shortcutsFolder, nullptr);
    // The exclusive transaction stays open across the read. Locks belong to the original file and
    // do not travel with a copy, so the read neither waits for the writer nor fails, and the
    // uncommitted insert stays out of the result.
    writer.exec("begin exclusive");
    writer.exec("insert into ZSHORTCUT (ZWORKFLOWID) values ('Uncommitted')");
    const auto rows = ShortcutsDatabase::rows(shortcutsFolder);
    EXPECT_TRUE(rows.contains("A"));
    EXPECT_FALSE(rows.contains("Uncommitted"));
    writer.exec("rollback");
}

TEST_F(ShortcutsDatabaseTest, SnapshotIsAPrivateFolderRebuiltOnEveryRead)
{
    // The default lives in the user's own cache folder, under their home wherever that is (also
    // inside the temporary folder), not in a folder shared with other users.
    ShortcutsDatabase::setSnapshotDirectory({});
    const QByteArray home = qgetenv("HOME");
    const bool hadCacheHome = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    // When set, this variable names the cache folder in place of the one under the home folder,
    // and the check on HOME below would then fail.
    qunsetenv("XDG_CACHE_HOME");
    // Two homes in turn show that the folder is worked out anew at each call instead of being
    // remembered from the first.
    for (const QString& user : {temp.path() + "/one", temp.path() + "/two"}) {
        qputenv("HOME", QFile::encodeName(user));
        const QString folder = QDir::cleanPath(ShortcutsDatabase::snapshotDirectory());
        EXPECT_TRUE(folder.startsWith(user + "/")) << folder.toStdString();
        EXPECT_TRUE(folder.endsWith("/ShortcutsSnapshot")) << folder.toStdString();
    }
    qputenv("HOME", home);
    if (hadCacheHome)
        qputenv("XDG_CACHE_HOME", cacheHome);
    // Must come before the first read below, which would otherwise write its snapshot under the
    // real home folder.
    ShortcutsDatabase::setSnapshotDirectory(snapshots);

    {
        Database db(shortcutsFolder);
        db.insert(shortcut("A"));
        db.checkpoint();
        db.insert(shortcut("B"));
        db.closeKeepingWal();
    }
    const QStringList before = QDir(shortcutsFolder).entryList(QDir::Files);
    EXPECT_EQ(ShortcutsDatabase::rows(shortcutsFolder).size(), 2);
    EXPECT_EQ(QDir(shortcutsFolder).entryList(QDir::Files), before); // the original is only read
    // Qt gives each class of user one hexadecimal digit in its permission flags, so the mask is
    // 0x0077 for group and other, not the octal 077 used with chmod.
    EXPECT_EQ(QFileInfo(snapshots).permissions() & 0x0077, 0); // no group or other bits
    EXPECT_TRUE(QFileInfo::exists(snapshots + "/Shortcuts.sqlite-wal"));

    // A later read of a folder without a journal must not replay the old copy's journal.
    QTemporaryDir other;
    QFile::copy(shortcutsFolder + "/Shortcuts.sqlite", other.path() + "/Shortcuts.sqlite");
    const auto rows = ShortcutsDatabase::rows(other.path());
    EXPECT_TRUE(rows.contains("A"));
    EXPECT_FALSE(rows.contains("B"));
    // QFileInfo reports size 0 for a file that does not exist, so this holds both when there is no
    // journal and when there is an empty one.
    EXPECT_EQ(QFileInfo(snapshots + "/Shortcuts.sqlite-wal").size(), 0); // at most SQLite's own fresh one

    // Something planted in place of the folder stops the read instead of being written through.
    QDir(snapshots).removeRecursively();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), snapshots));
    QString error;
    EXPECT_FALSE(ShortcutsDatabase::makeSnapshot(shortcutsFolder, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(ShortcutsDatabaseTest, ChoosingTheFolderStoresAGrantAndCancellingKeepsTheOldOne)
{
    // SetUp has stored the folder's path, but a path in the defaults is not a grant. Without one,
    // loadRows gives nullopt; with one, it gives a map, which may be empty.
    EXPECT_FALSE(ShortcutsDatabase::hasFolderAccess());
    EXPECT_FALSE(ShortcutsDatabase::loadRows());

    grant->answer = std::nullopt;
    EXPECT_FALSE(ShortcutsDatabase::chooseShortcutsFolder());
    EXPECT_FALSE(UserDefaults::standard().contains("shortcutsFolderBookmark"));
    ASSERT_EQ(grant->requests.size(), 1);
    EXPECT_EQ(grant->requests[0].message, "Select the Shortcuts folder so Pavorin can show app icons the way Shortcuts does.");
    EXPECT_EQ(grant->requests[0].prompt, "Grant Access");
    EXPECT_EQ(grant->requests[0].startDirectory, shortcutsFolder);

    grantFolder(shortcutsFolder);
    EXPECT_TRUE(ShortcutsDatabase::hasFolderAccess());
    EXPECT_EQ(UserDefaults::standard().value("shortcutsFolderBookmark").typeId(), QMetaType::QByteArray);
    // A granted folder without a database reads as no rows, not as no grant.
    ASSERT_TRUE(ShortcutsDatabase::loadRows());
    EXPECT_TRUE(ShortcutsDatabase::loadRows()->isEmpty());

    // Cancelling and choosing a relative path both return false and leave the stored grant as it
    // was, so a failed second choice does not cost the user the access they had.
    grant->answer = std::nullopt;
    EXPECT_FALSE(ShortcutsDatabase::chooseShortcutsFolder());
    EXPECT_TRUE(ShortcutsDatabase::hasFolderAccess());
    grant->answer = "relative/folder";
    EXPECT_FALSE(ShortcutsDatabase::chooseShortcutsFolder());
    EXPECT_TRUE(ShortcutsDatabase::hasFolderAccess());

    {
        Database db(shortcutsFolder);
        db.insert(shortcut("A", {{"ZCREATIONDATE", 1.0}}));
    }
    // No new grant is needed for a database that appears later: loadRows looks at the folder again
    // on each call.
    ASSERT_TRUE(ShortcutsDatabase::loadRows());
    EXPECT_EQ(ShortcutsDatabase::loadRows()->value("A").createdAt, ref(1000));
}

TEST_F(ShortcutsDatabaseTest, AGrantWhoseFolderCannotBeReadCountsAsNoAccess)
{
    grantFolder(shortcutsFolder);
    // The stored grant is untouched here; only the folder is gone. Access is thus judged by the
    // state of the folder at the time of the call, and a plain file at the same path does not
    // count either.
    ASSERT_TRUE(QDir(shortcutsFolder).removeRecursively());
    EXPECT_FALSE(ShortcutsDatabase::hasFolderAccess());
    EXPECT_FALSE(ShortcutsDatabase::loadRows());

    QFile plain(shortcutsFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(ShortcutsDatabase::hasFolderAccess());

    // Four stored values that are not a usable grant: empty, relative, a path with a zero byte
    // inside, and an existing folder stored as a string instead of a byte array. The length 6
    // keeps the zero byte and the "x" after it; cut at the zero, the value would name "/tmp". In
    // the last case only the type is wrong.
    for (const QVariant& stored : {QVariant(QByteArray()), QVariant(QByteArray("relative")),
                                   QVariant(QByteArray("/tmp\0x", 6)), QVariant(temp.path())}) {
        UserDefaults::standard().setValue("shortcutsFolderBookmark", stored);
        EXPECT_FALSE(ShortcutsDatabase::hasFolderAccess()) << stored.toString().toStdString();
        EXPECT_FALSE(ShortcutsDatabase::loadRows());
    }
}

} // namespace

#include "support/OutsideFileKinds.h"

namespace {

using ShortcutsDatabase::Limits;

// Which of the three files is replaced by a file of some kind.
struct DatabaseFile {
    // GoogleTest finds this through the argument's type and prints the label for a parameter
    // instead of its raw bytes.
    friend void PrintTo(const DatabaseFile& c, std::ostream* os) { *os << c.label; }
    // Also becomes part of the test's name, where only letters, digits and underscores are
    // allowed, so the file name itself could not be used.
    const char* label;
    const char* name;
};
const DatabaseFile kDatabaseFiles[] = {
    {"Database", "Shortcuts.sqlite"}, {"Journal", "Shortcuts.sqlite-wal"}, {"SharedMemory", "Shortcuts.sqlite-shm"}};

// Runs on the base fixture's folders, adding a pair as parameter: which database file is replaced,
// and by what kind of file.
class DatabaseFileKinds : public ShortcutsDatabaseTest,
                          public ::testing::WithParamInterface<std::tuple<DatabaseFile, OutsideFileCase>> {
protected:
    // One bound serves both sides: placeOutsideFile gets it when the file under test is put in
    // place and rows() gets it for the read. At 1 MiB, going past it takes only a small file.
    Limits limits = [] {
        Limits l;
        l.maxFileBytes = 1024 * 1024;
        return l;
    }();

    // The rows of a folder whose three files are a real database with a journal ("A" in the
    // database, "B" only in the journal), but with the file under test of the given kind.
    QSet<QString> readWith(const DatabaseFile& file, OutsideFileKind kind, QString* skip)
    {
        // The real database is built in a separate folder, so the path under test in the Shortcuts
        // folder never holds a regular file that would first have to be removed.
        const QString staging = temp.path() + "/staging";
        {
            Database db(staging);
            db.insert(shortcut("A"));
            db.checkpoint();
            db.insert(shortcut("B"));
            db.closeKeepingWal();
        }
        for (const DatabaseFile& f : kDatabaseFiles) {
            QFile source(staging + '/' + f.name);
            EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << f.name;
            const QByteArray bytes = source.readAll();
            const QString target = shortcutsFolder + '/' + f.name;
            // Wrapped in QLatin1String to compare the characters; comparing the two const char
            // pointers would compare addresses.
            if (QLatin1String(f.name) != QLatin1String(file.name)) {
                QFile out(target);
                EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
            } else if (!placeOutsideFile(kind, target, bytes, limits.maxFileBytes, skip)) {
                return {};
            }
        }
        const auto rows = ShortcutsDatabase::rows(shortcutsFolder, limits);
        return QSet<QString>(rows.keyBegin(), rows.keyEnd());
    }
};

TEST_P(DatabaseFileKinds, OnlyRegularFilesAreCopiedAndNothingElseHoldsTheRead)
{
    const auto& [file, kind] = GetParam();
    const bool isDatabase = QLatin1String(file.name) == QLatin1String("Shortcuts.sqlite");
    const bool isJournal = QLatin1String(file.name) == QLatin1String("Shortcuts.sqlite-wal");
    // Stays empty for a main file that is missing or blank and for the refused kinds.
    QSet<QString> expected;
    switch (kind.kind) {
    case OutsideFileKind::Regular:
    case OutsideFileKind::Link:
        expected = {"A", "B"};
        break;
    case OutsideFileKind::DanglingLink:
    case OutsideFileKind::LinkLoop:
    case OutsideFileKind::Empty:
        // Nothing there, or nothing in it: read as a folder without that file. Without its
        // journal only the database's own rows are left; the shared memory is rebuilt from the
        // journal; a database without its main file has no table.
        if (isJournal)
            expected = {"A"};
        else if (!isDatabase)
            expected = {"A", "B"};
        break;
    // The assertion catches a kind added to the enum later: unless it is a refused one, the test
    // fails here instead of quietly expecting no rows.
    default:
        // A folder, pipe, device, unreadable or oversized file fails the whole read.
        ASSERT_TRUE(isRefusedKind(kind.kind));
        break;
    }
    QString skip;
    // The skip text must be looked at before the rows. A kind that could not be placed also
    // returns an empty set, which is exactly what a refused kind should give, so the comparison
    // alone would pass without testing anything.
    const QSet<QString> rows = readWith(file, kind.kind, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    EXPECT_EQ(rows, expected);
}

// Builds every pairing of the three files with the available kinds; the name function joins label
// and kind, so a journal case starts with "Journal_".
INSTANTIATE_TEST_SUITE_P(EveryKind, DatabaseFileKinds,
                         ::testing::Combine(::testing::ValuesIn(kDatabaseFiles), ::testing::ValuesIn(outsideFileKinds())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).name;
                         });

// A stored table of many shortcuts: its read takes a while.
constexpr int kManyRows = 300'000;
// The SQL generates x from 0 up to 299999, the last value for which the condition let a row
// through, which makes 300000 rows. The number in the SQL text has to be changed together with
// kManyRows.
void writeManyRows(const QString& folder)
{
    Database db(folder, kUntypedTable, false);
    db.exec("begin");
    db.exec("with recursive n(x) as (select 0 union all select x + 1 from n where x + 1 < 300000) "
            "insert into ZSHORTCUT (ZWORKFLOWID, ZCREATIONDATE) select 'S' || x, x from n");
    db.exec("commit");
}

TEST_F(ShortcutsDatabaseTest, AReadThatRunsPastItsDeadlineEndsWithTheRowsReadBefore)
{
    writeManyRows(shortcutsFolder);
    // A full read under the default limits comes first, so that a smaller count below can only be
    // due to the deadline.
    ASSERT_EQ(ShortcutsDatabase::rows(shortcutsFolder).size(), kManyRows);
    // A deadline the read cannot meet, whether it passes during the copy or the query.
    Limits limits;
    limits.deadlineMs = 1;
    EXPECT_LT(ShortcutsDatabase::rows(shortcutsFolder, limits).size(), kManyRows);
}

TEST_F(ShortcutsDatabaseTest, QuittingEndsAReadInProgress)
{
    writeManyRows(shortcutsFolder);
    Limits limits;
    // Three times the 20 seconds allowed for the read to end further down, so an end within that
    // time cannot be the deadline's doing.
    limits.deadlineMs = 60000;
    auto read = std::async(std::launch::async, [&] { return ShortcutsDatabase::rows(shortcutsFolder, limits); });
    // The copy is made: the query runs (or is about to).
    QElapsedTimer waited;
    waited.start();
    // Waits for the copied main file to show up, for 20 seconds at most, so a read that never
    // makes its copy cannot hang the test here.
    while (!QFileInfo::exists(snapshots + "/Shortcuts.sqlite") && waited.elapsed() < 20000)
        std::this_thread::yield();
    ShortcutsDatabase::abandonReads();
    const bool ended = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended);
    // get() blocks until the read is over, so it is called only once the wait has reported it
    // ready.
    if (ended) {
        EXPECT_TRUE(read.get().isEmpty()); // nobody is left to apply what was read
    }
    // Abandoned reads give nothing until cleared.
    EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty());
    ShortcutsDatabase::abandonReads(false);
    EXPECT_EQ(ShortcutsDatabase::rows(shortcutsFolder).size(), kManyRows);
}

// A small file whose shortcuts are computed, as large as their author likes: a view, a table's
// generated columns, a virtual table. None is read, and trying costs little memory and time.
TEST_F(ShortcutsDatabaseTest, ComputedShortcutsAreNotRead)
{
    const char* columns = "ZWORKFLOWID, ZASSOCIATEDAPPBUNDLEIDENTIFIER, ZHASUSERPROVIDEDNAMEORICON, ZCREATIONDATE, "
                          "ZMODIFICATIONDATE, ZLASTRUNEVENTDATE, ZTOMBSTONED";
    // In the first three cases one app identifier or workflow identifier would come to 150,000,000
    // bytes if SQLite were made to compute it, though the file stores only the expression. The
    // virtual table holds an ordinary small row and is refused for its kind, not its size.
    const struct {
        const char* label;
        QString schema;
        const char* row; // inserted when given
    } cases[] = {
        {"a view of a huge blob",
         "create view ZSHORTCUT as select 'A' as ZWORKFLOWID, randomblob(150000000) as ZASSOCIATEDAPPBUNDLEIDENTIFIER, "
         "0 as ZHASUSERPROVIDEDNAMEORICON, 1 as ZCREATIONDATE, 2 as ZMODIFICATIONDATE, 3 as ZLASTRUNEVENTDATE, 0 as ZTOMBSTONED",
         nullptr},
        {"a view of a huge text",
         "create view ZSHORTCUT as select printf('%.*c', 150000000, 'x') as ZWORKFLOWID, null as ZASSOCIATEDAPPBUNDLEIDENTIFIER, "
         "0 as ZHASUSERPROVIDEDNAMEORICON, 1 as ZCREATIONDATE, 2 as ZMODIFICATIONDATE, 3 as ZLASTRUNEVENTDATE, 0 as ZTOMBSTONED",
         nullptr},
        // Added after the row, so that writing the file computes nothing.
        {"generated columns",
         "create table ZSHORTCUT (ZWORKFLOWID, ZHASUSERPROVIDEDNAMEORICON, ZCREATIONDATE, ZMODIFICATIONDATE, ZLASTRUNEVENTDATE, "
         "ZTOMBSTONED); insert into ZSHORTCUT (ZWORKFLOWID) values ('A'); alter table ZSHORTCUT add column "
         "ZASSOCIATEDAPPBUNDLEIDENTIFIER as (printf('%.*c', 150000000, ZWORKFLOWID)) virtual",
         nullptr},
        {"a virtual table", QString("create virtual table ZSHORTCUT using fts4(%1)").arg(columns),
         "insert into ZSHORTCUT (ZWORKFLOWID, ZCREATIONDATE) values ('A', 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(shortcutsFolder + "/Shortcuts.sqlite");
        {
            Database db(shortcutsFolder, c.schema.toUtf8().constData(), false);
            if (c.row)
                db.exec(c.row);
        }
        EXPECT_LT(QFileInfo(shortcutsFolder + "/Shortcuts.sqlite").size(), 64 * 1024);
        // Passing 1 resets SQLite's peak to the memory in use now, so the later call measures this
        // read and not the setup. The 64 MiB bound is 67,108,864 bytes, less than a single
        // computed value, so evaluating even one would show.
        sqlite3_memory_highwater(1);
        EXPECT_TRUE(ShortcutsDatabase::rows(shortcutsFolder).isEmpty());
        EXPECT_LT(sqlite3_memory_highwater(0), 64 * 1024 * 1024);
    }

    // A stored table is read, also with a large value in a column the read does not use; a
    // value past what the connection holds ends the read there, keeping the rows before it.
    QFile::remove(shortcutsFolder + "/Shortcuts.sqlite");
    {
        Database db(shortcutsFolder, kUntypedTable, false);
        db.insert(shortcut("A", {{"ZNAME", Blob{4 * 1024 * 1024}}, {"ZCREATIONDATE", qint64(1)}}));
        db.insert(shortcut("B"));
        // "C" carries 20 MiB in a column the read does use, and the read stops there: "D" is lost
        // although it is small and intact. "A" is unaffected by its 4 MiB because ZNAME is not
        // fetched.
        db.insert(shortcut("C", {{"ZASSOCIATEDAPPBUNDLEIDENTIFIER", Blob{20 * 1024 * 1024}}}));
        db.insert(shortcut("D"));
    }
    sqlite3_memory_highwater(1);
    const auto rows = ShortcutsDatabase::rows(shortcutsFolder);
    EXPECT_EQ(QSet<QString>(rows.keyBegin(), rows.keyEnd()), (QSet<QString>{"A", "B"}));
    EXPECT_EQ(rows["A"].createdAt, ref(1000));
    EXPECT_LT(sqlite3_memory_highwater(0), 64 * 1024 * 1024);
}

TEST_F(ShortcutsDatabaseTest, PastTheRowBoundTheFirstRowsAreKeptAndLongTextsReadAsAbsent)
{
    Limits limits;
    // Small bounds that the rows below sit right on: 16 bytes of text are accepted and 17 are not.
    // A long app identifier is merely absent from its row, while a long workflow identifier costs
    // the whole row.
    limits.maxRows = 3;
    limits.maxTextBytes = 16;
    {
        Database db(shortcutsFolder, kUntypedTable, false);
        db.insert(shortcut("Gone", {{"ZTOMBSTONED", qint64(1)}})); // not a live row: not counted
        db.insert(shortcut("A", {{"ZASSOCIATEDAPPBUNDLEIDENTIFIER", QString(17, u'x')}}));
        db.insert(shortcut("B", {{"ZASSOCIATEDAPPBUNDLEIDENTIFIER", QString(16, u'x')}}));
        db.insert(shortcut(QString(17, u'C'))); // a live row whose identifier is too long to use
    }
    const auto rows = ShortcutsDatabase::rows(shortcutsFolder, limits);
    EXPECT_EQ(QSet<QString>(rows.keyBegin(), rows.keyEnd()), (QSet<QString>{"A", "B"}));
    EXPECT_FALSE(rows["A"].appBundleID);
    EXPECT_EQ(rows["B"].appBundleID, QString(16, u'x'));

    {
        // Adds two rows to the existing table. The live ones are now A, B, the one with the long
        // identifier, D and E. The unusable third still uses up one of the three places, which is
        // why D does not move up into the result.
        Database db(shortcutsFolder, nullptr, false);
        db.insert(shortcut("D"));
        db.insert(shortcut("E"));
    }
    // Rows come in the table's order: the first three live ones are read.
    const auto bounded = ShortcutsDatabase::rows(shortcutsFolder, limits);
    EXPECT_EQ(QSet<QString>(bounded.keyBegin(), bounded.keyEnd()), (QSet<QString>{"A", "B"}));
    // query() applies maxRows to whatever the statement returns and knows nothing of tombstones,
    // so here "Gone" is counted and B is the last of three. The temporary Database lives until the
    // end of the full statement, so its handle stays open during the query.
    const QList<RawRow> raw = ShortcutsDatabase::query(
        Database(shortcutsFolder, nullptr, false).handle(), "select ZWORKFLOWID from ZSHORTCUT", limits);
    ASSERT_EQ(raw.size(), 3);
    EXPECT_EQ(raw[0].value("ZWORKFLOWID"), "Gone");
    EXPECT_EQ(raw[2].value("ZWORKFLOWID"), "B");
}

// A library far larger than the program is made for is still read whole by default.
TEST_F(ShortcutsDatabaseTest, ALargeLibraryIsReadWhole)
{
    // Has to match the 60000 written in the SQL below, which produces S0 to S59999.
    constexpr int count = 60'000;
    {
        Database db(shortcutsFolder, kUntypedTable, false);
        db.exec("begin");
        db.exec("with recursive n(x) as (select 0 union all select x + 1 from n where x + 1 < 60000) "
                "insert into ZSHORTCUT (ZWORKFLOWID, ZASSOCIATEDAPPBUNDLEIDENTIFIER, ZCREATIONDATE) "
                "select 'S' || x, 'com.example.app' || (x % 50), x from n");
        db.exec("commit");
    }
    const auto rows = ShortcutsDatabase::rows(shortcutsFolder);
    ASSERT_EQ(rows.size(), count);
    // The last row shows that nothing was cut off at the end: 59,999 seconds are 59,999,000 ms.
    // The app number is x modulo 50, so S49 belongs to app49.
    EXPECT_EQ(rows["S59999"].createdAt, ref(59'999'000));
    EXPECT_EQ(rows["S49"].appBundleID, "com.example.app49");
}

} // namespace
