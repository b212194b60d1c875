// The sample library a newcomer starts with, where the stand-in's folder is, and the
// workspace that hands Shortcuts' URLs and files to the stand-in.

#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // A null string unsets the variable, while an empty but non-null one sets it to an empty
    // value. The old state is captured in the initialisers, before the body changes anything.
    ScopedEnvironment(const char* name, const QString& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object.
    const char* m_name;
    // Needed because qgetenv returns an empty array both for an unset variable and for an empty
    // one. With the flag, a variable that was absent is removed again and not left behind empty.
    bool m_had;
    QByteArray m_old;
};

TEST(SampleShortcuts, IsADozenShortcutsWithIconsFoldersInputAndAFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(installSampleShortcutsLibrary(dir.path()));
    QFile file(dir.filePath(QStringLiteral("library.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString reason;
    const auto library = StandInLibrary::parse(file.readAll(), dir.path(), &reason);
    ASSERT_TRUE(library) << reason.toStdString();
    EXPECT_EQ(library->shortcuts.size(), 12);
    EXPECT_GE(library->folders.size(), 3);

    // Repeated identifiers collapse in the set, so a size of 12 for 12 shortcuts means they are
    // all different. The set then serves to check that the folders refer only to shortcuts that
    // exist.
    QSet<QString> ids;
    int takesInput = 0, fails = 0;
    for (const StandInShortcut& s : library->shortcuts) {
        ids.insert(s.identifier);
        EXPECT_FALSE(QImage(s.iconPath).isNull()) << s.name.toStdString();
        EXPECT_EQ(s.color.size(), 3) << s.name.toStdString();
        // A bool adds 0 or 1, which makes both of these plain counters.
        takesInput += s.acceptsInput;
        fails += s.run.kind == StandInRun::Kind::Error;
        if (s.run.kind == StandInRun::Kind::File)
            EXPECT_TRUE(QFile::exists(s.run.text)) << s.run.text.toStdString();
    }
    EXPECT_EQ(ids.size(), 12) << "identifiers are unique";
    EXPECT_GE(takesInput, 1);
    EXPECT_GE(fails, 1);
    for (const StandInFolder& f : library->folders)
        for (const QString& id : f.shortcutIDs)
            EXPECT_TRUE(ids.contains(id)) << f.name.toStdString();

    // The copies belong to the user: they can be edited.
    EXPECT_TRUE(QFileInfo(file.fileName()).isWritable());
}

TEST(SampleShortcuts, InstallingAgainReplacesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(installSampleShortcutsLibrary(dir.path()));
    QFile file(dir.filePath(QStringLiteral("library.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Stands for a library the user has changed. The second installation must report success and
    // yet leave these two bytes as they are.
    file.write("{}");
    file.close();
    ASSERT_TRUE(installSampleShortcutsLibrary(dir.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{}"));
}

// Points both the preferences and the data folder into a temporary directory, so the tests neither
// read nor change those of the user who runs them.
class StandInFolderLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Preferences.ini"))));
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // Must be declared before the environment member, whose initialiser asks it for a path. It is
    // also destroyed after that member, so the variable is restored before the directory goes.
    QTemporaryDir dir;
    ScopedEnvironment data{"PAVORIN_DATA_DIR", dir.filePath(QStringLiteral("data"))};
};

TEST_F(StandInFolderLocation, DefaultsToTheDataFolderWithTheSampleCopiedOnFirstUse)
{
    // Removes the variable for this test, because a value inherited from the shell would win over
    // the default folder.
    ScopedEnvironment none(shortcutsFolderEnvironmentVariable, QString());
    const QString folder = standInShortcutsFolder();
    EXPECT_EQ(folder, dir.filePath(QStringLiteral("data/Shortcuts")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/library.json")));

    // Not copied again once the user has the folder, whatever it holds.
    QFile::remove(folder + QStringLiteral("/library.json"));
    // The folder still exists although its library file was just removed. The existence of the
    // folder alone decides that no copy is made.
    EXPECT_EQ(standInShortcutsFolder(), folder);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/library.json")));
}

TEST_F(StandInFolderLocation, TheEnvironmentWinsOverTheUserDefault)
{
    // The preference stays set during both checks, so the first one shows which source wins and
    // the second that the preference is used once the variable is gone.
    UserDefaults::standard().setValue(shortcutsFolderDefaultsKey, dir.filePath(QStringLiteral("fromDefaults")));
    {
        // The inner block ends the life of this setting before the variable is removed for the
        // second half.
        ScopedEnvironment env(shortcutsFolderEnvironmentVariable, dir.filePath(QStringLiteral("fromEnv")));
        EXPECT_EQ(standInShortcutsFolder(), dir.filePath(QStringLiteral("fromEnv")));
    }
    ScopedEnvironment none(shortcutsFolderEnvironmentVariable, QString());
    EXPECT_EQ(standInShortcutsFolder(), dir.filePath(QStringLiteral("fromDefaults")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fromDefaults/library.json"))))
        << "a folder the user chose is never filled with the sample";
}

TEST(StandInWorkspace, HandsShortcutsURLsAndWorkflowFilesToTheStandIn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(installSampleShortcutsLibrary(dir.path()));
    // Shared with the workspace, so the test can look at what reached the app.
    auto app = std::make_shared<StandInShortcutsApp>(dir.path());
    StandInWorkspace workspace(app, false);

    EXPECT_TRUE(workspace.openURL(QUrl(QStringLiteral("shortcuts://open-shortcut?name=Morning%20Report"))));
    ASSERT_EQ(app->openedURLs().size(), 1);
    // The %20 of the URL arrives decoded as a space.
    EXPECT_EQ(app->openedURLs().first().shortcutName, QStringLiteral("Morning Report"));

    const QString workflow = dir.filePath(QStringLiteral("Sync Pavorin.shortcut"));
    QFile f(workflow);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("name"), QStringLiteral("Sync Pavorin")}}).toJson());
    f.close();
    EXPECT_TRUE(workspace.openFile(workflow));
    // Running the shortcut by name is the proof that opening the file installed it; the sample
    // library is not asked for this name anywhere else in the test.
    const ScriptHostResult r = app->execute(QStringLiteral("tell application \"Shortcuts Events\" to run shortcut \"Sync Pavorin\""));
    EXPECT_EQ(r.status, ScriptHostResult::Status::Reply) << "installed";

    EXPECT_FALSE(workspace.openURL(QUrl(QStringLiteral("https://example.invalid/"))));
    EXPECT_FALSE(workspace.openFile(dir.filePath(QStringLiteral("notes.txt"))));
    // A refused URL or file returns false but is still recorded, so both lists hold two entries.
    // The text file is never created: the path alone is enough for it to be refused and recorded.
    EXPECT_EQ(workspace.openedURLs().size(), 2);
    EXPECT_EQ(workspace.openedFiles(), (QStringList{workflow, dir.filePath(QStringLiteral("notes.txt"))}));
}

} // namespace
