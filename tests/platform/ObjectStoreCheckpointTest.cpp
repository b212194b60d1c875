// The store's write-ahead log is copied back into the store file off the thread that saves:
// saves never write the store file themselves, the log stays about SQLite's limit long however
// many saves there are, and closing the store while a copy is under way loses nothing.

#include "model/ShortcutItem.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// SQLite's file system with a watch on the store files: which threads write the store file
// itself (its log aside), and, when asked, a pause in the first such write off the main thread.
// It stands in as SQLite's default while it lives, so every connection the store opens uses it.
class WatchedFiles {
public:
    WatchedFiles()
    {
        s_watch = this;
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs = *m_real;
        m_vfs.zName = "watched";
        m_vfs.szOsFile = int(sizeof(File)) + m_real->szOsFile;
        m_vfs.xOpen = &WatchedFiles::open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~WatchedFiles()
    {
        sqlite3_vfs_register(m_real, 1);
        sqlite3_vfs_unregister(&m_vfs);
        s_watch = nullptr;
    }
    WatchedFiles(const WatchedFiles&) = delete;
    WatchedFiles& operator=(const WatchedFiles&) = delete;

    std::atomic<int> writesOnMainThread{0};
    std::atomic<int> writesOffMainThread{0};
    // The first write off the main thread once this is set waits this long before it is made.
    std::atomic<bool> pauseNextWriteOffMainThread{false};
    std::atomic<bool> writePaused{false};
    static constexpr std::chrono::milliseconds pause{300};

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool isStore;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        File* f = reinterpret_cast<File*>(file);
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        f->isStore = flags & SQLITE_OPEN_MAIN_DB;
        f->base.pMethods = nullptr;
        const int rc = s_watch->m_real->xOpen(s_watch->m_real, name, f->real, flags, outFlags);
        if (f->real->pMethods) {
            s_watch->m_methods = methods(f->real->pMethods);
            f->base.pMethods = &s_watch->m_methods;
        }
        return rc;
    }

    static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
    {
        File* f = reinterpret_cast<File*>(file);
        if (f->isStore) {
            if (std::this_thread::get_id() == s_mainThread) {
                ++s_watch->writesOnMainThread;
            } else {
                ++s_watch->writesOffMainThread;
                if (s_watch->pauseNextWriteOffMainThread.exchange(false)) {
                    s_watch->writePaused = true;
                    std::this_thread::sleep_for(pause);
                }
            }
        }
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }

    // Everything but the write passes straight to the real file.
    static sqlite3_io_methods methods(const sqlite3_io_methods* r)
    {
        sqlite3_io_methods m = *r;
        m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
        m.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), d, n, o); };
        m.xWrite = &WatchedFiles::write;
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return real(f)->pMethods->xTruncate(real(f), s); };
        m.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); };
        m.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        m.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); };
        m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        if (m.iVersion >= 2) {
            m.xShmMap = [](sqlite3_file* f, int i, int size, int extend, void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), i, size, extend, out);
            };
            m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); };
            m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); };
        }
        if (m.iVersion >= 3) {
            m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return real(f)->pMethods->xFetch(real(f), o, n, out); };
            m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); };
        }
        return m;
    }

    static inline WatchedFiles* s_watch = nullptr;
    static inline const std::thread::id s_mainThread = std::this_thread::get_id();
    sqlite3_vfs* m_real = nullptr;
    sqlite3_vfs m_vfs{};
    sqlite3_io_methods m_methods{};
};

// Where the log stands, from the index SQLite keeps beside it (the "-shm" file: the frame count
// of the log at byte 16, the frames copied into the store file at byte 96).
struct LogState {
    quint32 frames = 0;
    quint32 copied = 0;
    // Nothing over SQLite's limit waits to be copied.
    bool settled() const { return frames < 1000 || copied == frames; }
};

LogState logState(const QString& storePath)
{
    QFile index(storePath + QStringLiteral("-shm"));
    if (!index.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = index.read(100);
    if (header.size() < 100)
        return {};
    LogState state;
    std::memcpy(&state.frames, header.constData() + 16, 4);
    std::memcpy(&state.copied, header.constData() + 96, 4);
    return state;
}

// Saves that write about a hundred pages each.
void saveBulkyItems(ObjectContext& context, int saves)
{
    static int next = 0;
    for (int s = 0; s < saves; ++s) {
        for (int i = 0; i < 40; ++i) {
            auto* item = context.insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-%1").arg(++next), QStringLiteral("Item")));
            item->setIconData(QByteArray(9000, char('a' + next % 26)));
        }
        context.save();
    }
}

struct CheckpointedStore {
    WatchedFiles files; // first: the store's connections open through it
    TestStore store;
    QString path = store.directory() + QStringLiteral("/Pavorin.store");
    ObjectContext& context() { return store.context(); }
};

TEST(ObjectStoreCheckpoint, SavesNeverWriteTheStoreFileThemselvesAndTheLogIsCopiedOffTheirThread)
{
    CheckpointedStore s;
    s.files.writesOnMainThread = 0;
    s.files.writesOffMainThread = 0;
    // Many times SQLite's limit of a thousand pages.
    saveBulkyItems(s.context(), 60);
    EXPECT_EQ(s.files.writesOnMainThread, 0);
    QTRY_VERIFY(s.files.writesOffMainThread > 0);
}

TEST(ObjectStoreCheckpoint, TheLogStaysAboutTheLimitLongOverManySaves)
{
    CheckpointedStore s;
    qint64 longest = 0;
    for (int round = 0; round < 12; ++round) {
        saveBulkyItems(s.context(), 15);
        // Once a copy has caught up, the next save starts the log over.
        QTRY_VERIFY_WITH_TIMEOUT(logState(s.path).settled(), 20000);
        longest = std::max(longest, QFileInfo(s.path + QStringLiteral("-wal")).size());
    }
    // Unchecked, the log would hold every save: some 17,000 pages of 4 KiB.
    EXPECT_LT(longest, (1000 + 15 * 100) * 4200);
    EXPECT_GT(QFileInfo(s.path).size(), 8 * 15 * 40 * 9000);
    ObjectContext& again = s.store.reopen();
    EXPECT_EQ(again.fetch<ShortcutItem>().size(), 12 * 15 * 40);
}

TEST(ObjectStoreCheckpoint, ClosingTheStoreWhileTheLogIsCopiedKeepsEverySave)
{
    CheckpointedStore s;
    s.files.pauseNextWriteOffMainThread = true;
    saveBulkyItems(s.context(), 40);
    const int saved = int(s.context().fetch<ShortcutItem>().size());
    QTRY_VERIFY(s.files.writePaused);
    ObjectContext& again = s.store.reopen();
    EXPECT_EQ(again.fetch<ShortcutItem>().size(), saved);
    for (const ShortcutItem* item : again.fetch<ShortcutItem>())
        ASSERT_EQ(item->iconData().value_or(QByteArray()).size(), 9000) << item->identifier().toStdString();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(s.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

} // namespace
