#pragma once

// The one way the program reads a file that comes from outside it (the stand-in's library and
// icons, copies of the Shortcuts database, icon files handed to intents): only a regular file
// (a link is followed to what it names), never more than a bound, and never a wait. A named
// pipe, a device, a directory or a socket is refused without being opened for reading, so
// nothing blocks on a pipe with no writer or reads a device without end; the size is checked
// before anything is allocated, and the read stops one byte past the bound in case the file
// grew meanwhile.
//
// A file that must lie inside a folder (the Shortcuts folder's icons and database) is read
// through the "Inside" forms: the path is resolved, every link followed, and refused unless
// what it names lies inside the folder, itself resolved. A link inside the folder to a file
// elsewhere names nothing for them.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <sys/types.h>

class QFile;

// Where a file's contents stood when it was opened: two stamps that differ mean the file was
// changed or replaced. Equal stamps are not proof of equal contents (the file system's clock is
// coarser than a nanosecond), see StandInShortcutsApp for how that is handled.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0; // since the epoch
    qint64 changedNs = 0;  // status change (ctime), since the epoch
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct RegularFileRead {
    enum class Status {
        Read,
        Missing,    // nothing at the path (or a link to nothing, or a link loop)
        NotRegular, // a directory, pipe, device or socket
        TooLarge,   // more than the bound
        Unreadable, // it exists but cannot be opened or read (permissions, an I/O error)
        Outside,    // it resolves to a place outside the folder it must be in
    };
    Status status = Status::Unreadable;
    QByteArray bytes; // Read only
    FileStamp stamp;  // Read and TooLarge
    QString reason;   // one line saying why, when not Read ("it is a named pipe")

    bool ok() const { return status == Status::Read; }
};

// Reads the whole regular file at `path` when it holds at most `maxBytes` bytes.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes);

// The stamp of the regular file at `path` (a link followed), without opening it; nothing when
// there is no regular file there. Cheap enough to ask before every use of a cached reading.
std::optional<FileStamp> regularFileStamp(const QString& path);

// Opens the regular file at `path` for reading, for a caller that streams it (a copy in
// chunks) rather than holding it in memory; it must still stop at its bound. On refusal gives
// nothing and fills `failure` (status, stamp and reason as above) when given.
std::unique_ptr<QFile> openRegularFile(const QString& path, qint64 maxBytes, RegularFileRead* failure = nullptr);

// The same three for a file that must lie inside `folder` (`path` absolute, or relative to the
// folder). A path that resolves outside it is refused as Outside, and gives no stamp.
RegularFileRead readRegularFileInside(const QString& folder, const QString& path, qint64 maxBytes);
std::optional<FileStamp> regularFileStampInside(const QString& folder, const QString& path);
std::unique_ptr<QFile> openRegularFileInside(const QString& folder, const QString& path, qint64 maxBytes,
                                             RegularFileRead* failure = nullptr);
