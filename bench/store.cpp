// Opening a large library and saving a change to every item, against a bare SQLite insert of
// the same rows in one transaction; saving a tag given to every item and a tag every item
// carries deleted, against bare SQLite writing the same link rows.

#include "model/LibraryFolder.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Sets the cost of the model's store beside that of plain SQLite writes. libraryOnDisk builds one
// library per process, and the benchmarks that use it each open their own containers on that
// folder, so what one saves the next one finds: changed run counts stay, while the tag cases
// remove their tag again. The bare floors, bareSqliteInsert and BareLinks, write to temporary
// folders of their own. Both sides handle this many items, which is what lets their times be
// compared.
constexpr int kItems = 10000;

// A library on disk: 10,000 items with icons, 200 folders and 100 tags.
QTemporaryDir& libraryOnDisk()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        // Gone at the end of this block, so each benchmark opens the store from disk and not
        // through this container.
        auto container = Persistence::makeContainer(dir.path());
        ObjectContext& ctx = container->mainContext();
        QList<LibraryFolder*> folders;
        // Folder f gets folder (f - 1) / 2 as its second argument, one already made: 1 and 2 get
        // folder 0, 199 gets folder 99. Folder 0 gets none.
        for (int f = 0; f < 200; ++f)
            folders << ctx.insert(std::make_unique<LibraryFolder>(QStringLiteral("Folder %1").arg(f), f ? folders[(f - 1) / 2] : nullptr));
        QList<Tag*> tags;
        for (int t = 0; t < 100; ++t)
            tags << ctx.insert(std::make_unique<Tag>(QStringLiteral("Tag %1").arg(t), QStringLiteral("#8E8E93"), nullptr));
        const QByteArray icon(4096, '\x7f');
        for (int i = 0; i < kItems; ++i) {
            auto* item = ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-%1").arg(i), QStringLiteral("Shortcut %1").arg(i)));
            item->setIconData(icon);
            item->setLibraryOrder(i);
            item->setFolder(folders[i % folders.size()]);
            // Item 1 gets tags 1 and 7. For multiples of 50 both indexes agree, as with item 50
            // (350 % 100 = 50), so the list names the same tag twice; BareLinks writes one row for
            // those.
            item->setTags(QList<Tag*>{tags[i % tags.size()], tags[(i * 7) % tags.size()]});
        }
        ctx.save();
    }
    return dir;
}

void BM_OpenStore(benchmark::State& state)
{
    QTemporaryDir& dir = libraryOnDisk();
    for (auto _ : state) {
        // Opened and closed within the pass, so the time covers both; the count makes the pass ask
        // the store for its shortcuts.
        auto container = Persistence::makeContainer(dir.path());
        benchmark::DoNotOptimize(container->mainContext().count(ShortcutItem::entityDescription()));
    }
    state.counters["per_item_us"] = benchmark::Counter(double(kItems) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond);

// The floor: the same rows written straight into SQLite in one transaction. Returns seconds per run.
double bareSqliteInsert(int runs)
{
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() + "/bare.sqlite").toUtf8(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(pid INTEGER PRIMARY KEY, identifier TEXT, name TEXT, subtitle TEXT, nativeFolderName TEXT, colorHex TEXT,"
                     " iconPresent INTEGER, iconTopHex TEXT, iconBottomHex TEXT, libraryOrder INTEGER, appBundleID TEXT, iconAppBundleID TEXT,"
                     " acceptsInput INTEGER, actionCount INTEGER, nativeCreatedAt INTEGER, nativeModifiedAt INTEGER, firstSeenAt INTEGER,"
                     " lastChangedAt INTEGER, lastSeenAt INTEGER, isMissing INTEGER, isFavorite INTEGER, lastRunAt INTEGER, runCount INTEGER,"
                     " notes TEXT, folder INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    // Run 0 inserts; later runs meet the same pids and replace the rows, so their cost includes
    // removing the old ones. The 25 placeholders stand for the table's 25 columns.
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &s, nullptr);
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < runs; ++run) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kItems; ++i) {
            // A stepped statement must be reset before it takes new values. Its bindings stay
            // until the next ones replace them, while id and name die at the end of each pass;
            // SQLITE_TRANSIENT makes SQLite keep its own copy of the texts.
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, i + 1);
            QByteArray id = QStringLiteral("ID-%1").arg(i).toUtf8();
            QByteArray name = QStringLiteral("Shortcut %1").arg(i).toUtf8();
            sqlite3_bind_text(s, 2, id.constData(), id.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, name.constData(), name.size(), SQLITE_TRANSIENT);
            // Filler numbers that move with the run, so a replaced row differs from the old one:
            // column 4 is given 4 in run 0 and 5 in run 1.
            for (int c = 4; c <= 25; ++c)
                sqlite3_bind_int64(s, c, c + run);
            sqlite3_step(s);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    double seconds = timer.nsecsElapsed() / 1e9 / runs;
    // sqlite3_close refuses to close while a statement is left, so this goes first.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return seconds;
}

void BM_BareSqliteInsert(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state)
        seconds = bareSqliteInsert(1);
    state.counters["per_item_us"] = seconds * 1e6 / kItems;
}
BENCHMARK(BM_BareSqliteInsert)->Unit(benchmark::kMillisecond);

// A change to every item, saved; compare its time with the bare insert above.
void BM_SaveChangeOfAllItems(benchmark::State& state)
{
    QTemporaryDir& dir = libraryOnDisk();
    auto container = Persistence::makeContainer(dir.path());
    ObjectContext& ctx = container->mainContext();
    const QList<ShortcutItem*> items = ctx.fetch<ShortcutItem>();
    // Rises with each pass, so that each sets a number other than the one the pass before saved.
    qint64 round = 0;
    QElapsedTimer timer;
    qint64 nanos = 0;
    for (auto _ : state) {
        ++round;
        timer.start();
        for (ShortcutItem* item : items)
            item->setRunCount(round);
        ctx.save();
        nanos += timer.nsecsElapsed();
    }
    const double perRun = nanos / 1e9 / double(state.iterations());
    state.counters["per_item_us"] = perRun * 1e6 / kItems;
    // Runs after the loop, outside the timing. A save of 30 ms against 15 ms bare gives 2.
    state.counters["ratio_to_bare_insert"] = perRun / bareSqliteInsert(5);
}
BENCHMARK(BM_SaveChangeOfAllItems)->Unit(benchmark::kMillisecond);

// The item-tag link rows of the library above in a bare SQLite table indexed on both sides,
// for the two floors below.
struct BareLinks {
    // Members are destroyed after the destructor's body, so the database is closed before its
    // folder is deleted.
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    BareLinks()
    {
        sqlite3_open((dir.path() + "/links.sqlite").toUtf8(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                         "CREATE TABLE tag(pid INTEGER PRIMARY KEY, name TEXT);"
                         "CREATE TABLE links(owner INTEGER NOT NULL, target INTEGER NOT NULL, pos INTEGER NOT NULL);"
                         "CREATE INDEX links_owner ON links(owner, pos); CREATE INDEX links_target ON links(target);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kItems; ++i) {
            // Owners start at 1000 and tags run from 0 to 99: item 3 becomes (1003, 3, 0) and
            // (1003, 21, 1). Item 50 has one tag twice and gets one row, so 10,000 items make
            // 19,800 rows.
            QByteArray sql = "INSERT INTO links VALUES(" + QByteArray::number(i + 1000) + "," + QByteArray::number(i % 100) + ",0);";
            if ((i * 7) % 100 != i % 100)
                sql += "INSERT INTO links VALUES(" + QByteArray::number(i + 1000) + "," + QByteArray::number((i * 7) % 100) + ",1);";
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~BareLinks() { sqlite3_close(db); }

    // Seconds to give every item the tag: one link row each, in one transaction.
    double tagEveryItem(qint64 tag)
    {
        QElapsedTimer timer;
        timer.start();
        sqlite3_stmt* s = nullptr;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // The pid must be unused, as it is the primary key. The links take position 2, behind the
        // positions 0 and 1 that the constructor wrote.
        sqlite3_prepare_v2(db, "INSERT INTO tag VALUES(?, 'New')", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, tag);
        sqlite3_step(s);
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "INSERT INTO links VALUES(?, ?, 2)", -1, &s, nullptr);
        for (int i = 0; i < kItems; ++i) {
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, i + 1000);
            sqlite3_bind_int64(s, 2, tag);
            sqlite3_step(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return timer.nsecsElapsed() / 1e9;
    }

    // Seconds to delete the tag and every link row to it, in one transaction.
    double deleteTag(qint64 tag)
    {
        QElapsedTimer timer;
        timer.start();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // Afterwards the links are back to the constructor's rows, so each pass starts with a
        // table of the same size.
        for (const char* sql : {"DELETE FROM tag WHERE pid=?", "DELETE FROM links WHERE target=?"}) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
            sqlite3_bind_int64(s, 1, tag);
            sqlite3_step(s);
            sqlite3_finalize(s);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return timer.nsecsElapsed() / 1e9;
    }
};

// Both tag cases on the library above: a new tag given to every item and saved, then deleted
// and saved. Each reports its save time per item and as a ratio to its bare floor.
enum class TagCase { TagEveryItem, DeleteTagEveryItemCarries };

void runTagCase(benchmark::State& state, TagCase which)
{
    QTemporaryDir& dir = libraryOnDisk();
    auto container = Persistence::makeContainer(dir.path());
    ObjectContext& ctx = container->mainContext();
    const QList<ShortcutItem*> items = ctx.fetch<ShortcutItem>();
    BareLinks bare;
    qint64 nanos = 0;
    double floorSeconds = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        Tag* tag = ctx.insert(std::make_unique<Tag>(QStringLiteral("Everywhere"), QStringLiteral("#8E8E93"), nullptr));
        for (ShortcutItem* item : items)
            item->addTag(tag);
        if (which == TagCase::TagEveryItem) {
            state.ResumeTiming();
            timer.start();
            ctx.save();
            nanos += timer.nsecsElapsed();
            state.PauseTiming();
            ctx.remove(tag);
            ctx.save();
        } else {
            // Saved first, so the timed save deletes a tag and links that are already in the
            // store.
            ctx.save();
            ctx.remove(tag);
            state.ResumeTiming();
            timer.start();
            ctx.save();
            nanos += timer.nsecsElapsed();
            state.PauseTiming();
        }
        const qint64 bareTag = 100000 + state.iterations();
        // Both run in either case, since the deletion needs the rows that the tagging writes;
        // floorSeconds takes just the one that matches.
        double tagging = bare.tagEveryItem(bareTag);
        double deleting = bare.deleteTag(bareTag);
        floorSeconds += which == TagCase::TagEveryItem ? tagging : deleting;
        // The loop expects the timer to be running when a pass ends, as Benchmark stops it itself
        // after the last.
        state.ResumeTiming();
    }
    const double perRun = nanos / 1e9 / double(state.iterations());
    state.counters["per_item_us"] = perRun * 1e6 / kItems;
    state.counters["ratio_to_bare_links"] = perRun / (floorSeconds / double(state.iterations()));
}

void BM_SaveAfterTaggingEveryItem(benchmark::State& state) { runTagCase(state, TagCase::TagEveryItem); }
// Without a fixed count Benchmark would pick the number of passes from the timed part alone, while
// each pass also tags, cleans up and runs the bare floors untimed.
BENCHMARK(BM_SaveAfterTaggingEveryItem)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SaveAfterDeletingATagEveryItemCarries(benchmark::State& state) { runTagCase(state, TagCase::DeleteTagEveryItemCarries); }
BENCHMARK(BM_SaveAfterDeletingATagEveryItemCarries)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QGuiApplication, which picks its platform plugin as it is constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
