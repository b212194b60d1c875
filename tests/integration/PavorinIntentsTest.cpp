/*
 * Runs the Pavorin intents through a real IntentRegistry and checks both the outcome the caller
 * gets and what reaches the sync. The fixture installs a recording sync and registers the intents,
 * a test performs an intent by its title, and then it reads the recorded calls. Outcomes arrive
 * through a callback, so the helper that performs an intent turns the event loop until one is
 * there. The sync and the icon analysis are hooks set on PavorinIntents rather than on the
 * registry, so they outlast a single test and the fixture has to clear them.
 */
#include "integration/PavorinIntents.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <limits>

namespace {

// Records what the actions hand to the sync.
class RecordingSync : public IncrementalSyncOperations {
public:
    void beginIncrementalSync() override { ++begins; }
    void enqueueImport(const ShortcutSnapshot& snapshot) override { imports.append(snapshot); }
    // Calls done before returning, with whatever finishResult holds at that moment, so a test
    // picks success or failure by setting the field before it performs the finish intent.
    void finishIncrementalSync(std::function<void(const std::variant<SyncSummary, QString>&)> done) override
    {
        ++finishes;
        done(finishResult);
    }

    int begins = 0;
    int finishes = 0;
    QList<ShortcutSnapshot> imports;
    // The last two numbers show up in the finish text: 3 as the missing count and 212 as the
    // shortcut count. A QString here stands for a failed sync.
    std::variant<SyncSummary, QString> finishResult = SyncSummary{0, 0, 3, 212};
};

class PavorinIntentsTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the sync and the registry already exist when
    // they are handed over.
    PavorinIntentsTest()
    {
        PavorinIntents::setIncrementalSync(sync);
        PavorinIntents::registerIntents(registry);
    }
    // The analysis set by a test captures that test's locals by reference, and those are gone by
    // now. Clearing both hooks keeps the next test from calling into them.
    ~PavorinIntentsTest() override
    {
        PavorinIntents::setIncrementalSync(nullptr);
        PavorinIntents::setIconAnalysis(nullptr);
    }

    // Performs on the main thread and waits (in the event loop) for the outcome.
    IntentOutcome perform(const QString& title, const QHash<QString, IntentValue>& args = {})
    {
        // Empty means no answer yet, which keeps a pending intent apart from one that failed.
        std::optional<IntentOutcome> outcome;
        registry.perform(title, args, [&](IntentOutcome o) { outcome = std::move(o); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
        // EXPECT_TRUE does not leave the function after a timeout, so the fallback avoids reading
        // an empty optional and gives the caller an outcome that is not ok.
        return outcome.value_or(IntentOutcome::failure(QStringLiteral("no outcome")));
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The QFile closes as it goes out of scope here, so the bytes are written out before the
        // caller can use the path.
        return path;
    }

    std::shared_ptr<RecordingSync> sync = std::make_shared<RecordingSync>();
    IntentRegistry registry;
    QTemporaryDir dir;
};

TEST_F(PavorinIntentsTest, DeclarationsAreThoseTheShortcutsAppShows)
{
    using Input = IntentParameter::Input;
    const auto begin = registry.intent(QStringLiteral("BeginLibrarySyncIntent"));
    const auto import = registry.intent(QStringLiteral("ImportShortcutIntent"));
    const auto finish = registry.intent(QStringLiteral("FinishLibrarySyncIntent"));
    // Stops the test here if a lookup failed, because the results are dereferenced from here on.
    ASSERT_TRUE(begin && import && finish);
    EXPECT_EQ(begin->title, QStringLiteral("Begin Pavorin Sync"));
    EXPECT_TRUE(begin->parameters.isEmpty());
    EXPECT_FALSE(begin->result);
    EXPECT_FALSE(begin->summary);
    EXPECT_EQ(finish->title, QStringLiteral("Finish Pavorin Sync"));
    EXPECT_TRUE(finish->parameters.isEmpty());
    EXPECT_EQ(finish->result, IntentValueType::Text);
    EXPECT_FALSE(finish->summary);

    EXPECT_EQ(import->title, QStringLiteral("Import Shortcut into Pavorin"));
    EXPECT_EQ(import->result, IntentValueType::Text);
    // One row per parameter of the import intent. Rows are compared by index, so the order of
    // declaration is checked along with the values.
    struct Expected {
        const char* key;
        const char* title;
        IntentValueType type;
        bool optional;
        Input input;
        bool imagesOnly;
    };
    const QList<Expected> expected{
        {"name", "Name", IntentValueType::Text, false, Input::Plain, false},
        {"identifier", "Identifier", IntentValueType::Text, true, Input::Plain, false},
        {"folder", "Shortcuts Folder", IntentValueType::Text, true, Input::Plain, false},
        {"actionCount", "Action Count", IntentValueType::Integer, true, Input::Stepper, false},
        {"icon", "Icon", IntentValueType::File, true, Input::Plain, true},
        {"created", "Creation Date", IntentValueType::Date, true, Input::DateAndTime, false},
        {"modified", "Last Modified Date", IntentValueType::Date, true, Input::DateAndTime, false},
        {"position", "Position", IntentValueType::Integer, true, Input::Stepper, false},
    };
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(import->parameters.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const IntentParameter& p = import->parameters[i];
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(p.key, QLatin1String(expected[i].key));
        EXPECT_EQ(p.title, QLatin1String(expected[i].title));
        EXPECT_EQ(p.type, expected[i].type);
        EXPECT_EQ(p.optional, expected[i].optional);
        EXPECT_EQ(p.input, expected[i].input);
        EXPECT_EQ(p.imagesOnly, expected[i].imagesOnly);
        // Compares two booleans: the description has to be empty for each key except position. For
        // "name" both sides are true, for "position" both are false.
        EXPECT_EQ(p.description.isEmpty(), p.key != QLatin1String("position"));
    }
    EXPECT_EQ(import->parameter(QStringLiteral("position"))->description,
              QStringLiteral("The Repeat Index, so Pavorin can keep Shortcuts' own order."));
    ASSERT_TRUE(import->summary);
    // The summary takes its values by parameter key ("name"), whereas performing an intent takes
    // them by title ("Name").
    EXPECT_EQ(IntentRegistry::summaryText(*import, {{QStringLiteral("name"), QStringLiteral("Log Water")}}),
              QStringLiteral("Import Log Water into Pavorin"));
    // These are the optional parameters in their declared order. The name is left out because the
    // summary sentence already shows it.
    EXPECT_EQ(import->summary->tableKeys,
              (QStringList{"identifier", "folder", "actionCount", "icon", "created", "modified", "position"}));

    ASSERT_EQ(registry.appShortcuts().size(), 1);
    const AppShortcutDeclaration shortcut = registry.appShortcuts().front();
    EXPECT_EQ(shortcut.intentIdentifier, QStringLiteral("FinishLibrarySyncIntent"));
    EXPECT_EQ(shortcut.shortTitle, QStringLiteral("Finish Sync"));
    EXPECT_EQ(shortcut.systemImageName, QStringLiteral("checkmark.circle"));
    ASSERT_EQ(shortcut.phrases.size(), 1);
    EXPECT_EQ(IntentRegistry::expandedPhrase(shortcut.phrases.front(), QStringLiteral("Pavorin")),
              QStringLiteral("Finish Pavorin sync"));
}

TEST_F(PavorinIntentsTest, ImportBuildsTheSnapshotFromItsParameters)
{
    const QDateTime created(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    const QDateTime modified(QDate(2026, 6, 2), QTime(9, 30), Qt::UTC);
    // Arguments are keyed by the parameter titles. The identifier is padded with blanks, tabs and
    // line ends that have to be trimmed, while the blanks around the name have to stay.
    const IntentOutcome outcome = perform(ImportShortcutIntent::title,
                                          {{QStringLiteral("Name"), QStringLiteral(" Log Water ")},
                                           {QStringLiteral("Identifier"), QStringLiteral(" \n\tID-7 \r\n")},
                                           {QStringLiteral("Shortcuts Folder"), QStringLiteral("Health")},
                                           {QStringLiteral("Action Count"), qint64(4)},
                                           {QStringLiteral("Creation Date"), created},
                                           {QStringLiteral("Last Modified Date"), modified},
                                           {QStringLiteral("Position"), qint64(5)}});
    ASSERT_TRUE(outcome.ok()) << outcome.error->toStdString();
    EXPECT_EQ(std::get<QString>(*outcome.value), QStringLiteral(" Log Water ")); // the name, unchanged

    ShortcutSnapshot expected;
    expected.identifier = QStringLiteral("ID-7");
    expected.name = QStringLiteral(" Log Water ");
    expected.actionCount = 4;
    expected.folderName = QStringLiteral("Health");
    expected.createdAt = created;
    expected.modifiedAt = modified;
    // Position counts from 1 and the library order from 0, so position 5 becomes 4.
    expected.libraryOrder = 4;
    ASSERT_EQ(sync->imports.size(), 1);
    EXPECT_EQ(sync->imports.front(), expected);

    // Only the name: everything else empty or absent.
    ASSERT_TRUE(perform(ImportShortcutIntent::title, {{QStringLiteral("Name"), QStringLiteral("Bare")}}).ok());
    ShortcutSnapshot bare;
    bare.name = QStringLiteral("Bare");
    EXPECT_EQ(sync->imports.last(), bare);
}

TEST_F(PavorinIntentsTest, IdentifierAndPositionEdges)
{
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // A missing identifier and a blank one both end as an empty string, but a missing position
    // stays missing instead of turning into 0.
    struct Case {
        std::optional<QString> identifier;
        QString expectedIdentifier;
        std::optional<qint64> position;
        std::optional<qint64> expectedOrder;
    };
    // Trimming also covers the no-break space U+00A0 and the line separator U+2028, but leaves the
    // blank inside "A B". The order is position minus one and not below 0: 2 gives 1, while 1, 0
    // and -3 give 0. For the smallest qint64 the subtraction itself would overflow, so the lower
    // limit has to be applied before it.
    const QList<Case> cases{
        {QStringLiteral("   "), QString(), qint64(1), qint64(0)},
        {QStringLiteral(" \n\r\t\u00A0\u2028"), QString(), qint64(0), qint64(0)},
        {std::nullopt, QString(), qint64(-3), qint64(0)},
        {QStringLiteral("A B"), QStringLiteral("A B"), smallest, qint64(0)},
        {QStringLiteral("x"), QStringLiteral("x"), largest, largest - 1},
        {QStringLiteral("y"), QStringLiteral("y"), qint64(2), qint64(1)},
        {QStringLiteral("z"), QStringLiteral("z"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Fills the fields directly and calls snapshot() without the registry, so only the
        // conversion is tested and no event loop is needed.
        ImportShortcutIntent intent;
        intent.name = QStringLiteral("N");
        intent.identifierText = c.identifier;
        intent.position = c.position;
        const ShortcutSnapshot s = intent.snapshot();
        EXPECT_EQ(s.identifier, c.expectedIdentifier) << c.identifier.value_or(QStringLiteral("<none>")).toStdString();
        // -42 is not among the positions in the table, so in a failure message it can only mean
        // that none was given.
        EXPECT_EQ(s.libraryOrder, c.expectedOrder) << c.position.value_or(-42);
    }
}

TEST_F(PavorinIntentsTest, IconIsAnalysedOffTheMainThreadAndSetsTheColour)
{
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    // Atomic because the analysis writes it on another thread while this one reads it.
    std::atomic<Qt::HANDLE> analysedOn{nullptr};
    QByteArray analysedBytes;
    PavorinIntents::setIconAnalysis([&](const QByteArray& bytes) -> std::optional<IconProcessing::Result> {
        analysedOn = QThread::currentThreadId();
        analysedBytes = bytes;
        // The two colours differ so that the check on colorHex below can tell which of them was
        // taken: it has to be the first.
        return IconProcessing::Result{QByteArray("glyph"), QStringLiteral("#112233"), QStringLiteral("#445566")};
    });
    const QString path = writeFile(QStringLiteral("icon.png"), "image bytes");
    ASSERT_TRUE(perform(ImportShortcutIntent::title,
                        {{QStringLiteral("Name"), QStringLiteral("A")}, {QStringLiteral("Icon"), IntentFile{path}}})
                    .ok());
    ASSERT_EQ(sync->imports.size(), 1);
    // Without this check an analysis that never ran would pass the next one, since a null handle
    // also differs from the main thread's.
    EXPECT_NE(analysedOn.load(), nullptr);
    EXPECT_NE(analysedOn.load(), mainThread);
    // Reading the plain QByteArray here relies on the import's outcome arriving only after the
    // analysis has finished.
    EXPECT_EQ(analysedBytes, QByteArray("image bytes"));
    const ShortcutSnapshot& s = sync->imports.front();
    ASSERT_TRUE(s.processedIcon);
    EXPECT_EQ(s.processedIcon->glyphPNG, QByteArray("glyph"));
    EXPECT_EQ(s.colorHex, QStringLiteral("#112233"));
    // The snapshot carries the processed icon, not the bytes that were read from the file.
    EXPECT_FALSE(s.iconImageData);
}

TEST_F(PavorinIntentsTest, AnIconThatCannotBeUsedLeavesTheSnapshotWithoutIcon)
{
    // Ends at 2 for the seven paths: text.png and throw.png are analysed, while the empty file,
    // the oversized one, the missing one, the directory and the empty path are turned away
    // earlier.
    int analysed = 0;
    PavorinIntents::setIconAnalysis([&](const QByteArray& bytes) -> std::optional<IconProcessing::Result> {
        ++analysed;
        // An exception from the analysis has to end like a result of nullopt: the import still
        // succeeds, only without an icon.
        if (bytes == "throw")
            throw std::runtime_error("bad image");
        return std::nullopt; // not an image
    });
    const QString notAnImage = writeFile(QStringLiteral("text.png"), "just text");
    const QString throwing = writeFile(QStringLiteral("throw.png"), "throw");
    const QString empty = writeFile(QStringLiteral("empty.png"), "");
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte above the limit is the smallest size that has to be refused.
        ASSERT_TRUE(f.resize(PavorinIntents::maximumIconFileSize + 1)); // sparse, cheap
    }
    const QStringList paths{notAnImage, throwing, empty, huge, dir.filePath(QStringLiteral("missing.png")), dir.path(),
                            QString()};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // The path doubles as the name, so the check on the last import proves that it came from
        // this round and not from an earlier one.
        const IntentOutcome outcome =
            perform(ImportShortcutIntent::title, {{QStringLiteral("Name"), path}, {QStringLiteral("Icon"), IntentFile{path}}});
        ASSERT_TRUE(outcome.ok());
        ASSERT_FALSE(sync->imports.isEmpty());
        EXPECT_EQ(sync->imports.last().name, path);
        EXPECT_FALSE(sync->imports.last().processedIcon);
        EXPECT_TRUE(sync->imports.last().colorHex.isEmpty());
    }
    // A bad icon must not cost the import itself, so each path leaves exactly one snapshot.
    EXPECT_EQ(sync->imports.size(), paths.size());
    // Only the readable files reached the analysis.
    EXPECT_EQ(analysed, 2);
}

TEST_F(PavorinIntentsTest, BeginAndFinishReachTheSync)
{
    EXPECT_TRUE(perform(BeginLibrarySyncIntent::title).ok());
    EXPECT_EQ(sync->begins, 1);
    const IntentOutcome finished = perform(FinishLibrarySyncIntent::title);
    ASSERT_TRUE(finished.ok());
    // The text is built from the summary set in the recording sync, where 212 and 3 are the last
    // two values.
    EXPECT_EQ(std::get<QString>(*finished.value), QStringLiteral("212 shortcuts \u00B7 3 missing"));

    // Assigning a QString switches the variant to its error side, and the next finish hands that
    // to the intent.
    sync->finishResult = QStringLiteral("The store could not be saved.");
    const IntentOutcome failed = perform(FinishLibrarySyncIntent::title);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error, QStringLiteral("The store could not be saved."));
    // The failed finish reached the sync as well, so the error came from its answer and not from a
    // check made before the call.
    EXPECT_EQ(sync->finishes, 2);
}

} // namespace
