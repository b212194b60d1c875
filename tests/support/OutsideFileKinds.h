#pragma once

// The kinds of file the program may meet where it expects a file from outside (a library, an
// icon, a database): one table that every reader's test runs over, each with its own
// expectations. placeOutsideFile() puts a file of a kind at a path.

#include <QByteArray>
#include <QList>
#include <QString>

#include <ostream>

enum class OutsideFileKind {
    Regular,          // the given contents
    Empty,            // a regular file of no bytes
    Folder,           // a directory
    Link,             // a link to a regular file of the given contents, beside the path
    LinkOutside,      // a link to a regular file of the given contents in a folder elsewhere
    DanglingLink,     // a link to nothing
    LinkLoop,         // a link to itself
    NamedPipe,        // a pipe that nobody writes
    DeviceZero,       // a link to /dev/zero, which never ends
    DeviceNull,       // a link to /dev/null
    NoPermission,     // the contents, with every permission taken away (root reads it anyway)
    UnreadableRegular,// a link to a regular file that fails with an I/O error when read
    Huge,             // a regular (sparse) file one byte larger than the bound
};

struct OutsideFileCase {
    const char* name; // readable in test names
    OutsideFileKind kind;
};

// Every kind, once.
const QList<OutsideFileCase>& outsideFileKinds();

// The kinds a reader must refuse: everything but Regular and Link (and Empty, which a reader
// may accept as empty contents). LinkOutside counts as refused: the readers of a folder's
// files refuse it; a reader with no folder of its own reads it like Link.
bool isRefusedKind(OutsideFileKind kind);

// Puts a file of `kind` at `path` (whose folder exists). `hugeSize` is the bound a Huge file
// exceeds by one byte. Gives false and `skipReason` when this kind cannot be made here (root
// is not stopped by missing permissions).
bool placeOutsideFile(OutsideFileKind kind, const QString& path, const QByteArray& contents, qint64 hugeSize,
                      QString* skipReason);

inline void PrintTo(const OutsideFileCase& c, std::ostream* os)
{
    *os << c.name;
}
