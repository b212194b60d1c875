/*
 * Makes files on disk with Qt and POSIX calls, one switch branch per kind, and keeps the table
 * that pairs each kind with its name. Links, folders and pipes need a free path, because symlink,
 * mkdir and mkfifo fail when something is already there. A failed step comes back as false. The
 * temporary folder and counter for targets outside the path's folder are shared by all calls in
 * the process.
 */
#include "support/OutsideFileKinds.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

const QList<OutsideFileCase>& outsideFileKinds()
{
    static const QList<OutsideFileCase> kinds{
        {"Regular", OutsideFileKind::Regular},
        {"Empty", OutsideFileKind::Empty},
        {"Folder", OutsideFileKind::Folder},
        {"Link", OutsideFileKind::Link},
        {"LinkOutside", OutsideFileKind::LinkOutside},
        {"DanglingLink", OutsideFileKind::DanglingLink},
        {"LinkLoop", OutsideFileKind::LinkLoop},
        {"NamedPipe", OutsideFileKind::NamedPipe},
        {"DeviceZero", OutsideFileKind::DeviceZero},
        {"DeviceNull", OutsideFileKind::DeviceNull},
        {"NoPermission", OutsideFileKind::NoPermission},
        {"UnreadableRegular", OutsideFileKind::UnreadableRegular},
        {"Huge", OutsideFileKind::Huge},
    };
    return kinds;
}

bool isRefusedKind(OutsideFileKind kind)
{
    return kind != OutsideFileKind::Regular && kind != OutsideFileKind::Link && kind != OutsideFileKind::Empty;
}

bool placeOutsideFile(OutsideFileKind kind, const QString& path, const QByteArray& contents, qint64 hugeSize,
                      QString* skipReason)
{
    const QByteArray native = QFile::encodeName(path);
    // Flushing before the result is given makes a write error that buffering held back count as a
    // failure.
    auto write = [](const QString& to, const QByteArray& bytes) {
        QFile file(to);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
    };
    auto linkTo = [&](const QByteArray& target) { return ::symlink(target.constData(), native.constData()) == 0; };
    switch (kind) {
    case OutsideFileKind::Regular:
        return write(path, contents);
    case OutsideFileKind::Empty:
        return write(path, {});
    case OutsideFileKind::Folder:
        return ::mkdir(native.constData(), 0700) == 0;
    case OutsideFileKind::Link: {
        const QString target = path + QStringLiteral(".target");
        // A relative target is resolved from the link's own folder, so the bare name is enough:
        // a/lib.db points to lib.db.target and finds a/lib.db.target.
        return write(target, contents) && linkTo(QFile::encodeName(QFileInfo(target).fileName()));
    }
    case OutsideFileKind::LinkOutside: {
        // Elsewhere for every test of the process; gone when it ends.
        static QTemporaryDir elsewhere;
        // Keeps targets apart when tests reuse a file name: icon.png placed twice gives
        // 1-icon.png, then 2-icon.png.
        static int made = 0;
        const QString target = elsewhere.filePath(QStringLiteral("%1-%2").arg(++made).arg(QFileInfo(path).fileName()));
        return write(target, contents) && linkTo(QFile::encodeName(target));
    }
    case OutsideFileKind::DanglingLink:
        return linkTo(QFile::encodeName(QFileInfo(path).fileName() + QStringLiteral(".nothing")));
    case OutsideFileKind::LinkLoop:
        return linkTo(QFile::encodeName(QFileInfo(path).fileName()));
    case OutsideFileKind::NamedPipe:
        return ::mkfifo(native.constData(), 0600) == 0;
    case OutsideFileKind::DeviceZero:
        return linkTo("/dev/zero");
    case OutsideFileKind::DeviceNull:
        return linkTo("/dev/null");
    case OutsideFileKind::NoPermission:
        // The one branch that writes skipReason, so the pointer must be valid here; an untouched
        // reason with false means a real failure.
        if (::geteuid() == 0) {
            *skipReason = QStringLiteral("root reads a file without permissions; UnreadableRegular covers an unreadable file");
            return false;
        }
        // The contents go in first, since the file cannot be opened for writing once its mode is
        // 0.
        return write(path, contents) && ::chmod(native.constData(), 0) == 0;
    case OutsideFileKind::UnreadableRegular:
        // A regular file by its status whose first read fails (EIO), for root too.
        return linkTo("/proc/self/mem");
    case OutsideFileKind::Huge: {
        QFile file(path);
        // Resizing sets the length without writing data: a bound of 1000 gives 1001 bytes.
        return file.open(QIODevice::WriteOnly) && file.resize(hugeSize + 1);
    }
    }
    return false;
}
