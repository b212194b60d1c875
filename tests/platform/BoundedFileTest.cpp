// The one reader of files from outside: what it gives for every kind of file, and the bound.

#include "platform/BoundedFile.h"

#include "support/OutsideFileKinds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The readers and placeOutsideFile get the same limit, so a kind defined by its size agrees with
// what is asked of the reader.
constexpr qint64 bound = 1024;
const QByteArray contents("the contents");

using Status = RegularFileRead::Status;

// The result of a plain read, which follows links: a link to a file gives the file, while one that
// dangles or loops counts as missing. What lies at the end of a path decides, not where it lies.
Status expectedStatus(OutsideFileKind kind)
{
    switch (kind) {
    case OutsideFileKind::Regular:
    case OutsideFileKind::Empty:
    case OutsideFileKind::Link:
    case OutsideFileKind::LinkOutside:
        return Status::Read;
    case OutsideFileKind::DanglingLink:
    case OutsideFileKind::LinkLoop:
        return Status::Missing;
    case OutsideFileKind::Folder:
    case OutsideFileKind::NamedPipe:
    case OutsideFileKind::DeviceZero:
    case OutsideFileKind::DeviceNull:
        return Status::NotRegular;
    case OutsideFileKind::NoPermission:
    case OutsideFileKind::UnreadableRegular:
        return Status::Unreadable;
    case OutsideFileKind::Huge:
        return Status::TooLarge;
    }
    // Covers values that no case names. As the switch has no default label, a compiler can warn
    // when a new kind is added without a case.
    return Status::Unreadable;
}

class BoundedFileKinds : public ::testing::TestWithParam<OutsideFileCase> {
protected:
    QTemporaryDir dir;
    QString path;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("file"));
        QString skip;
        // A false return has two meanings: with a skip text this system cannot provide the kind
        // and the test is skipped; without one the setup went wrong and the test fails. Either way
        // the test body does not run.
        if (!placeOutsideFile(GetParam().kind, path, contents, bound, &skip)) {
            ASSERT_FALSE(skip.isEmpty()) << "could not make the file";
            GTEST_SKIP() << skip.toStdString();
        }
    }
};

TEST_P(BoundedFileKinds, ReadsOnlyRegularFilesWithinTheBound)
{
    const RegularFileRead read = readRegularFile(path, bound);
    const Status expected = expectedStatus(GetParam().kind);
    // Cast to int so that a mismatch prints as readable numbers.
    EXPECT_EQ(int(read.status), int(expected)) << read.reason.toStdString();
    if (expected == Status::Read) {
        // An empty file is a successful read of no bytes, so callers must go by the status and not
        // by whether bytes arrived.
        EXPECT_EQ(read.bytes, GetParam().kind == OutsideFileKind::Empty ? QByteArray() : contents);
        EXPECT_TRUE(read.reason.isEmpty());
    } else {
        EXPECT_TRUE(read.bytes.isEmpty());
        EXPECT_FALSE(read.reason.isEmpty());
    }

    RegularFileRead failure;
    const std::unique_ptr<QFile> file = openRegularFile(path, bound, &failure);
    // Opening refuses what reading refuses, except a failure that shows only when reading.
    const bool opens = expected == Status::Read || GetParam().kind == OutsideFileKind::UnreadableRegular;
    EXPECT_EQ(file != nullptr, opens);
    if (!opens) {
        EXPECT_EQ(int(failure.status), int(expected));
    } else if (expected == Status::Read) {
        // The opened file stands at its start and gives the same content as the one-step read.
        EXPECT_EQ(file->readAll(), read.bytes);
    }
}

// A file that must lie inside its folder: the same, except that whatever resolves elsewhere
// (a link out of the folder, to a device, to the process's memory) is refused unopened.
TEST_P(BoundedFileKinds, AFileOfAFolderIsReadOnlyWhenItResolvesInsideIt)
{
    const OutsideFileKind kind = GetParam().kind;
    // Kinds not listed keep their plain status: a folder or pipe lying inside is still NotRegular,
    // and a dangling link still Missing.
    const bool elsewhere = kind == OutsideFileKind::LinkOutside || kind == OutsideFileKind::DeviceZero
        || kind == OutsideFileKind::DeviceNull || kind == OutsideFileKind::UnreadableRegular;
    const Status expected = elsewhere ? Status::Outside : expectedStatus(kind);
    // The absolute path, the bare name and the dotted name must all resolve to the same file, with
    // relative names taken from the given folder.
    for (const QString& named : {path, QStringLiteral("file"), QStringLiteral("./file")}) {
        SCOPED_TRACE(named.toStdString());
        const RegularFileRead read = readRegularFileInside(dir.path(), named, bound);
        EXPECT_EQ(int(read.status), int(expected)) << read.reason.toStdString();
        EXPECT_EQ(read.ok(), expected == Status::Read);
        if (read.ok())
            EXPECT_EQ(read.bytes, kind == OutsideFileKind::Empty ? QByteArray() : contents);
        else
            EXPECT_FALSE(read.reason.isEmpty());
        RegularFileRead failure;
        const std::unique_ptr<QFile> file = openRegularFileInside(dir.path(), named, bound, &failure);
        EXPECT_EQ(file != nullptr, expected == Status::Read);
        if (!file)
            EXPECT_EQ(int(failure.status), int(expected));
        // A stamp takes no bound, so a file too large to read still has one.
        EXPECT_EQ(regularFileStampInside(dir.path(), named).has_value(), expected == Status::Read || expected == Status::TooLarge);
    }
    // Named from another folder, even the file itself lies outside.
    QTemporaryDir other;
    EXPECT_FALSE(readRegularFileInside(other.path(), path, bound).ok());
    EXPECT_FALSE(regularFileStampInside(other.path(), path));
}

TEST(BoundedFile, APathThatClimbsOutOfItsFolderIsOutside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("inner"));
    QFile beside(dir.filePath("beside"));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly) && beside.write("x") == 1);
    beside.close();
    const QString inner = dir.filePath("inner");
    EXPECT_EQ(int(readRegularFileInside(inner, "../beside", bound).status), int(Status::Outside));
    // An absolute path is held to the same rule as one that climbs with "..".
    EXPECT_EQ(int(readRegularFileInside(inner, dir.filePath("beside"), bound).status), int(Status::Outside));
    EXPECT_EQ(int(readRegularFileInside(inner, ".", bound).status), int(Status::Outside)); // the folder itself
    // A folder reached through a link is the folder it names: its files are inside it.
    ASSERT_TRUE(QFile::link(dir.path(), inner + "/up"));
    // The folder argument is resolved first: inner/up is the outer folder, and beside lies
    // directly in it.
    EXPECT_TRUE(readRegularFileInside(inner + "/up", "beside", bound).ok());
    // The same file through the same link, but measured against inner, which does not contain it.
    EXPECT_EQ(int(readRegularFileInside(inner, "up/beside", bound).status), int(Status::Outside));
}

// The case name becomes part of the test name, so each must be unique and made of characters that
// gtest accepts.
INSTANTIATE_TEST_SUITE_P(EveryKind, BoundedFileKinds, ::testing::ValuesIn(outsideFileKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoundedFile, TheBoundIsInclusiveAndTheStampFollowsTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bound, 'x'));
    file.close();

    const RegularFileRead atBound = readRegularFile(path, bound);
    ASSERT_TRUE(atBound.ok());
    EXPECT_EQ(atBound.bytes.size(), bound);
    EXPECT_EQ(atBound.stamp.size, bound);
    // The file holds exactly 1024 bytes: a bound of 1024 reads it, 1023 refuses it.
    EXPECT_EQ(int(readRegularFile(path, bound - 1).status), int(Status::TooLarge));

    // Replaced by another file of the same size: another inode, so another stamp.
    const QString other = dir.filePath(QStringLiteral("other"));
    // Written while the first file still exists, so the two cannot share an inode; removing the
    // first beforehand could let the number be reused.
    QFile replacement(other);
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    replacement.write(QByteArray(bound, 'y'));
    replacement.close();
    // QFile::rename does not overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(other, path));
    const RegularFileRead replaced = readRegularFile(path, bound);
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(replaced.bytes, QByteArray(bound, 'y'));
    EXPECT_NE(replaced.stamp, atBound.stamp);
}

TEST(BoundedFile, AnEmptyOrImpossiblePathIsMissing)
{
    EXPECT_EQ(int(readRegularFile(QString(), bound).status), int(Status::Missing));
    // The explicit length of 3 keeps the NUL inside the string; without it the path would end at
    // "a" and be an ordinary name.
    EXPECT_EQ(int(readRegularFile(QString::fromUtf8("a\0b", 3), bound).status), int(Status::Missing));
}

} // namespace
