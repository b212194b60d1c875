/*
 * Reads or opens a file only if it is a regular file within a size bound, and says why when it
 * refuses. The entry points at the end lead to two workers, one returning the bytes and one an
 * open QFile, which share one routine that checks the status both before and after opening. The
 * variants tied to a folder first resolve all links and compare the real paths, then work on the
 * resolved path. Refusals travel back as a status and a reason in a RegularFileRead.
 */
#include "platform/BoundedFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = qint64(st.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. Widening to qint64
    // comes first so the product is computed in 64 bits.
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The status-change time moves on even when a program sets the modification time back.
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket");
    return QStringLiteral("it is not a regular file");
}

// Returns false in every case, so a check can refuse and return in one statement. Stamp and bytes
// are left as they are.
bool fail(RegularFileRead* out, RegularFileRead::Status status, const QString& reason)
{
    out->status = status;
    out->reason = reason;
    return false;
}

// Takes the error as a value because errno may be overwritten by any later call, such as close().
bool failFromErrno(RegularFileRead* out, int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    // ELOOP comes from circular links, and also from opening with O_NOFOLLOW when the last place
    // holds a link; both count as Missing.
    case ELOOP:
        return fail(out, RegularFileRead::Status::Missing,
                    error == ELOOP ? QStringLiteral("its links go round in a loop") : QStringLiteral("there is no such file"));
    default:
        return fail(out, RegularFileRead::Status::Unreadable, QString::fromLocal8Bit(std::strerror(error)));
    }
}

// What a file's status says about reading it; fills `out` when it refuses.
bool acceptable(const struct stat& st, qint64 maxBytes, RegularFileRead* out)
{
    if (!S_ISREG(st.st_mode))
        return fail(out, RegularFileRead::Status::NotRegular, kindOf(st.st_mode));
    // Stamped before the size test, so a TooLarge result still carries the stamp. The bound itself
    // is allowed: with 100, a file of 100 bytes passes and one of 101 is refused.
    out->stamp = stampOf(st);
    if (qint64(st.st_size) > maxBytes)
        return fail(out, RegularFileRead::Status::TooLarge, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    return true;
}

// The path with every link followed and no "." or ".." left, or none with `out` saying why.
std::optional<QByteArray> resolved(const QByteArray& native, RegularFileRead* out)
{
    char buffer[PATH_MAX];
    // realpath() needs room for PATH_MAX bytes and fails when a part of the path does not exist,
    // so success also means the target was there.
    if (!::realpath(native.constData(), buffer)) {
        failFromErrno(out, errno);
        return std::nullopt;
    }
    return QByteArray(buffer);
}

// Where `path` (relative to `folder` unless absolute) resolves when that is inside the
// resolved folder; none with `out` saying why otherwise.
std::optional<QString> resolvedInside(const QString& folder, const QString& path, RegularFileRead* out)
{
    const QString full = QDir::isAbsolutePath(path) ? path : folder + u'/' + path;
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray nativeFull = QFile::encodeName(full);
    // The C calls stop at the first null byte and would look at a shorter path than the one given.
    if (nativeFolder.isEmpty() || nativeFolder.contains('\0') || nativeFull.contains('\0')) {
        fail(out, RegularFileRead::Status::Missing, QStringLiteral("there is no such file"));
        return std::nullopt;
    }
    // Kept apart from `out`, so that a failure of the folder is reported as such and not as one of
    // the file.
    RegularFileRead folderFailure;
    const std::optional<QByteArray> base = resolved(nativeFolder, &folderFailure);
    if (!base) {
        fail(out, RegularFileRead::Status::Missing, QStringLiteral("its folder is not there"));
        return std::nullopt;
    }
    const std::optional<QByteArray> target = resolved(nativeFull, out);
    if (!target)
        return std::nullopt;
    // The closing slash stops a sibling from matching: for /a/b the prefix is /a/b/, which /a/bc/x
    // does not start with. The root already ends in a slash.
    const QByteArray prefix = base->endsWith('/') ? *base : *base + '/';
    // The size test matters for the root, where a target of "/" equals the prefix; the folder
    // itself does not count as inside.
    if (!target->startsWith(prefix) || target->size() == prefix.size()) {
        fail(out, RegularFileRead::Status::Outside, QStringLiteral("it lies outside its folder"));
        return std::nullopt;
    }
    return QFile::decodeName(*target);
}

// An open descriptor on the regular file at `path`, or -1 with `out` saying why. `noFollow`
// refuses a link in the last place of the path (one put there since the path was resolved).
int openChecked(const QString& path, qint64 maxBytes, RegularFileRead* out, bool noFollow = false)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0')) {
        fail(out, RegularFileRead::Status::Missing, QStringLiteral("there is no such file"));
        return -1;
    }
    // Look before opening: opening a pipe waits for a writer, and opening some devices does
    // something by itself.
    struct stat before {};
    if (::stat(native.constData(), &before) != 0) {
        failFromErrno(out, errno);
        return -1;
    }
    if (!acceptable(before, maxBytes, out))
        return -1;
    // Non-blocking in case the path was swapped for a pipe in between; the descriptor's own
    // status below is what counts.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        failFromErrno(out, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failFromErrno(out, errno);
        ::close(fd);
        return -1;
    }
    // Checks the file that was really opened and replaces the earlier stamp with its own.
    if (!acceptable(st, maxBytes, out)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller now owns the descriptor and must close it or hand it on.
    return fd;
}

RegularFileRead readFrom(const QString& path, qint64 maxBytes, bool noFollow)
{
    RegularFileRead result;
    const int fd = openChecked(path, maxBytes, &result, noFollow);
    if (fd < 0)
        return result;
    // What the status promised, plus one byte to notice a file that grew past the bound.
    const qint64 limit = maxBytes + 1;
    // Only a first guess: a file that reports size 0 but has content is still read, as the loop
    // enlarges the buffer.
    QByteArray bytes(qsizetype(std::min(result.stamp.size, maxBytes)), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // A full buffer must grow before the next read, since asking for 0 bytes returns 0 and
        // would look like the end. With a bound of 100 and a 100-byte file it grows to 101:
        // reading 0 more bytes ends normally, reading one more reaches the limit.
        if (total == bytes.size()) {
            if (total >= limit)
                break;
            bytes.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(total * 2, 4096))));
        }
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        // A signal interrupted the call before any data arrived, so the same read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first because close() may change errno.
            const int error = errno;
            ::close(fd);
            failFromErrno(&result, error);
            return result;
        }
        if (n == 0)
            break;
        total += n;
    }
    ::close(fd);
    if (total > maxBytes) {
        fail(&result, RegularFileRead::Status::TooLarge, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
        return result;
    }
    // Drops the unused, uninitialised tail. Bytes are handed over only on this path, so a failed
    // read returns none.
    bytes.truncate(qsizetype(total));
    result.bytes = std::move(bytes);
    result.status = RegularFileRead::Status::Read;
    return result;
}

std::unique_ptr<QFile> openFrom(const QString& path, qint64 maxBytes, RegularFileRead* failure, bool noFollow)
{
    RegularFileRead result;
    const int fd = openChecked(path, maxBytes, &result, noFollow);
    if (fd < 0) {
        if (failure)
            *failure = std::move(result);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    // On success the QFile takes over the descriptor and closes it; until then it has to be closed
    // here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (failure) {
            // A successful openChecked sets only the stamp, so status and reason are still to be
            // filled in.
            result.status = RegularFileRead::Status::Unreadable;
            result.reason = file->errorString();
            *failure = std::move(result);
        }
        return nullptr;
    }
    return file;
}

} // namespace

// A link in the last place is followed here, as no folder limits where the file may lie.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    return readFrom(path, maxBytes, false);
}

RegularFileRead readRegularFileInside(const QString& folder, const QString& path, qint64 maxBytes)
{
    RegularFileRead refusal;
    const std::optional<QString> inside = resolvedInside(folder, path, &refusal);
    // The resolved path holds no links, so one found in its last place on opening appeared
    // afterwards and is refused.
    return inside ? readFrom(*inside, maxBytes, true) : refusal;
}

// Opens nothing and applies no size bound; a refusal of whatever kind comes back as none, without
// its reason.
std::optional<FileStamp> regularFileStampInside(const QString& folder, const QString& path)
{
    RegularFileRead refusal;
    const std::optional<QString> inside = resolvedInside(folder, path, &refusal);
    return inside ? regularFileStamp(*inside) : std::nullopt;
}

std::unique_ptr<QFile> openRegularFileInside(const QString& folder, const QString& path, qint64 maxBytes,
                                             RegularFileRead* failure)
{
    RegularFileRead refusal;
    const std::optional<QString> inside = resolvedInside(folder, path, &refusal);
    if (!inside) {
        // `failure` may be null, and it is written only when no file is returned.
        if (failure)
            *failure = std::move(refusal);
        return nullptr;
    }
    return openFrom(*inside, maxBytes, failure, true);
}

// Follows links and gives none alike for a missing, unreachable or non-regular file.
std::optional<FileStamp> regularFileStamp(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (native.isEmpty() || native.contains('\0') || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampOf(st);
}

std::unique_ptr<QFile> openRegularFile(const QString& path, qint64 maxBytes, RegularFileRead* failure)
{
    return openFrom(path, maxBytes, failure, false);
}
