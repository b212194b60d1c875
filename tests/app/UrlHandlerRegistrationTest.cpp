// The start command registers the built program for pavorin: links in the user's own data
// folder. The script runs here against a temporary data and config home.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {
// A throwaway user account: every path the script and the xdg tools work with lies below home, so
// the real user's registrations stay untouched, and the folder goes away with the struct.
struct Registration {
    QTemporaryDir home;
    QString dataHome() const { return home.filePath("data"); }
    QString configHome() const { return home.filePath("config"); }
    QString entryPath() const { return dataHome() + "/applications/pavorin.desktop"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", dataHome());
        env.insert("XDG_CONFIG_HOME", configHome());
        // With a desktop named here, the xdg tools would hand the request to that desktop's own
        // opener; without it they take the generic route, which reads the files below home.
        env.remove("XDG_CURRENT_DESKTOP");
        // xdg-open asks for scheme handlers only in a graphical session; the stand-in program
        // needs no real display.
        if (!env.contains("DISPLAY") && !env.contains("WAYLAND_DISPLAY"))
            env.insert("DISPLAY", ":0");
        return env;
    }
    // Runs a command in that environment; gives its exit code and standard output.
    int run(const QString& program, const QStringList& args, QString* out = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        // False both when the program cannot be started and when it is still running after 30
        // seconds; either way the caller sees -1, which no check for 0 accepts.
        if (!p.waitForFinished(30000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        // After a crash the exit code means nothing, so that is reported as -1 too.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int registerProgram(const QString& program) const
    {
        return run(QStringLiteral(PAVORIN_SOURCE_DIR "/scripts/register-url-handler.sh"), {program});
    }
    QString receivedPath() const { return home.filePath("received"); }
    // A stand-in for the built program that notes what it was started with.
    QString makeProgram(const QString& folder) const
    {
        const QString dir = home.filePath(folder);
        QDir().mkpath(dir);
        const QString path = dir + "/Pavorin";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The program appends each argument on a line of its own, so a link split in two or a
        // second start would show as extra lines. The path stands in single quotes in the shell
        // script and must not contain one itself.
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" + receivedPath().toUtf8() + "'\n");
        f.close();
        // Without the execute bit the file could not be started as a program.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return path;
    }
    // Gives an empty string when there is no entry, so a search in it fails instead of stopping
    // the test.
    QString entry() const
    {
        QFile f(entryPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};
} // namespace

TEST(UrlHandlerRegistration, ACallbackURLOpenedAfterRegisteringReachesTheProgram)
{
    Registration r;
    ASSERT_TRUE(r.home.isValid());
    ASSERT_EQ(r.registerProgram(r.makeProgram("build")), 0);
    EXPECT_TRUE(r.entry().contains("\nExec=" + r.home.filePath("build/Pavorin") + " %u\n")) << r.entry().toStdString();

    const QString url = "pavorin://run-success?name=Water&result=Logged";
    ASSERT_EQ(r.run("xdg-open", {url}), 0);
    QFile received(r.receivedPath());
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    // The whole file is compared: one start, with the link as a single argument, its ? and &
    // intact.
    EXPECT_EQ(QString::fromUtf8(received.readAll()), url + "\n");
}

TEST(UrlHandlerRegistration, QuotesAPathThatNeedsItAndIsTheDefault)
{
    Registration r;
    ASSERT_TRUE(r.home.isValid());
    // A space, a dollar sign and double quotes in one folder name. No shell sees it on the way to
    // the script, so $HOME stays those five characters.
    const QString program = r.makeProgram("build $HOME \"one\"");
    ASSERT_EQ(r.registerProgram(program), 0);

    const QString entry = r.entry();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/pavorin;\n"));
    // For this folder the expected line ends in build \$HOME \"one\"/Pavorin" %u, with the whole
    // path in one pair of quotes and %u outside them.
    const QString quoted = QString(program).replace("$", "\\$").replace("\"", "\\\"");
    EXPECT_TRUE(entry.contains("\nExec=\"" + quoted + "\" %u\n")) << entry.toStdString();

    QString handler;
    // Asked in the same temporary environment, so the answer comes from what the script registered
    // and not from the real user's choices.
    ASSERT_EQ(r.run("xdg-mime", {"query", "default", "x-scheme-handler/pavorin"}, &handler), 0);
    EXPECT_EQ(handler, "pavorin.desktop");
}

TEST(UrlHandlerRegistration, RunningAgainChangesNothingAndAMovedBuildIsFollowed)
{
    Registration r;
    const QString first = r.makeProgram("first");
    ASSERT_EQ(r.registerProgram(first), 0);
    const QString written = r.entry();
    const QDateTime stamp = QFileInfo(r.entryPath()).lastModified();
    ASSERT_EQ(r.registerProgram(first), 0);
    EXPECT_EQ(r.entry(), written);
    // Equal text could also come from writing the file anew; the unchanged time shows that it was
    // left alone.
    EXPECT_EQ(QFileInfo(r.entryPath()).lastModified(), stamp);

    const QString moved = r.makeProgram("moved");
    ASSERT_EQ(r.registerProgram(moved), 0);
    EXPECT_TRUE(r.entry().contains("\nExec=" + moved + " %u\n"));
    // The old path must be gone, not merely joined by a second Exec line.
    EXPECT_FALSE(r.entry().contains(first));
}

TEST(UrlHandlerRegistration, RefusesWhatIsNotAProgram)
{
    Registration r;
    EXPECT_NE(r.registerProgram(r.home.filePath("no-such-program")), 0);
    // The home is fresh, so an entry here could only come from the refused call.
    EXPECT_FALSE(QFile::exists(r.entryPath()));
}

namespace {
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
const QString shippedIcon = QStringLiteral(PAVORIN_SOURCE_DIR "/resources/pavorin.svg");
} // namespace

// The desktop entry names the icon "pavorin": the registration and an installation both put it
// where the icon theme looks for that name.
TEST(UrlHandlerRegistration, TheIconTheEntryNamesIsInstalledWithIt)
{
    const QByteArray icon = contents(shippedIcon);
    // contents() gives nothing for a missing file, so without this check a missing source and a
    // missing copy would compare as equal.
    ASSERT_FALSE(icon.isEmpty());
    Registration r;
    ASSERT_EQ(r.registerProgram(r.makeProgram("build")), 0);
    EXPECT_TRUE(r.entry().contains("\nIcon=pavorin\n"));
    EXPECT_EQ(contents(r.dataHome() + "/icons/hicolor/scalable/apps/pavorin.svg"), icon);

    QTemporaryDir prefix;
    QProcess install;
    // Installs from the build folder, which must be configured and built by then, into a temporary
    // prefix, so nothing on the system changes.
    install.start(QStringLiteral("cmake"), {"--install", PAVORIN_BINARY_DIR, "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    EXPECT_EQ(contents(prefix.filePath("share/icons/hicolor/scalable/apps/pavorin.svg")), icon);
    EXPECT_TRUE(QString::fromUtf8(contents(prefix.filePath("share/applications/pavorin.desktop"))).contains("\nIcon=pavorin\n"));
}
