#include "platform/BoundedFile.h"

#include <QFile>

#include <cerrno>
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
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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

bool fail(RegularFileRead* out, RegularFileRead::Status status, const QString& reason)
{
    out->status = status;
    out->reason = reason;
    return false;
}

bool failFromErrno(RegularFileRead* out, int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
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
    out->stamp = stampOf(st);
    if (qint64(st.st_size) > maxBytes)
        return fail(out, RegularFileRead::Status::TooLarge, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    return true;
}

// An open descriptor on the regular file at `path`, or -1 with `out` saying why.
int openChecked(const QString& path, qint64 maxBytes, RegularFileRead* out)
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
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    if (!acceptable(st, maxBytes, out)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    RegularFileRead result;
    const int fd = openChecked(path, maxBytes, &result);
    if (fd < 0)
        return result;
    // What the status promised, plus one byte to notice a file that grew past the bound.
    const qint64 limit = maxBytes + 1;
    QByteArray bytes(qsizetype(std::min(result.stamp.size, maxBytes)), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total >= limit)
                break;
            bytes.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(total * 2, 4096))));
        }
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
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
    bytes.truncate(qsizetype(total));
    result.bytes = std::move(bytes);
    result.status = RegularFileRead::Status::Read;
    return result;
}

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
    RegularFileRead result;
    const int fd = openChecked(path, maxBytes, &result);
    if (fd < 0) {
        if (failure)
            *failure = std::move(result);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (failure) {
            result.status = RegularFileRead::Status::Unreadable;
            result.reason = file->errorString();
            *failure = std::move(result);
        }
        return nullptr;
    }
    return file;
}
