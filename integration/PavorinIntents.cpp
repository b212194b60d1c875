/*
 * Connects the system's intents to the incremental sync: one begins a sync, one imports a single
 * shortcut, one finishes and reports the summary. Arguments arrive as loosely typed values, become
 * an intent, then a snapshot, which is enqueued with the sync operations. An import with an icon
 * takes a detour through the thread pool before it is enqueued. The sync operations and the icon
 * analysis sit behind one lock and can be replaced at run time.
 */
#include "integration/PavorinIntents.h"

#include "integration/IconProcessing.h"
#include "integration/IncrementalImport.h"
#include "integration/LibraryMerge.h"
#include "platform/BoundedFile.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <mutex>

IncrementalSyncOperations::~IncrementalSyncOperations() = default;

namespace PavorinIntents {

namespace {

// An empty `sync` or `analysis` means the default is to be used, so setting either to empty brings
// the default back.
struct Services {
    std::mutex mutex;
    std::shared_ptr<IncrementalSyncOperations> sync;
    IconAnalysis analysis;
};

Services& services()
{
    static Services s;
    return s;
}

std::optional<IconProcessing::Result> defaultAnalysis(const QByteArray& bytes)
{
    return IconProcessing::process(bytes);
}

} // namespace

// Builds the default operations on first use and hands out a shared reference, so a caller can go
// on using its operations after they are replaced. They are built with the lock held, and the
// mutex isn't recursive: nothing called while building them may call back into the accessors here.
std::shared_ptr<IncrementalSyncOperations> incrementalSync()
{
    Services& s = services();
    std::lock_guard lock(s.mutex);
    if (!s.sync)
        s.sync = makeIncrementalSyncOperations(IncrementalImport::shared());
    return s.sync;
}

void setIncrementalSync(std::shared_ptr<IncrementalSyncOperations> operations)
{
    Services& s = services();
    std::lock_guard lock(s.mutex);
    // The reference to the previous operations is dropped under the lock, so if it was the last
    // one, their destructor must not use these accessors either.
    s.sync = std::move(operations);
}

// Gives a copy, which the caller runs without the lock. Imports can run it on several pool threads
// at once, so a replacement must bear concurrent calls.
IconAnalysis iconAnalysis()
{
    Services& s = services();
    std::lock_guard lock(s.mutex);
    return s.analysis ? s.analysis : IconAnalysis(defaultAnalysis);
}

void setIconAnalysis(IconAnalysis analysis)
{
    Services& s = services();
    std::lock_guard lock(s.mutex);
    s.analysis = std::move(analysis);
}

// An empty path, a failed read and an empty file all give nothing, which the import treats as
// having no icon. The size limit is handed to the read itself.
std::optional<QByteArray> readIconFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    RegularFileRead file = readRegularFile(path, maximumIconFileSize);
    if (!file.ok() || file.bytes.isEmpty())
        return std::nullopt;
    // The explicit move is needed because a member of a local isn't moved implicitly on return;
    // without it the bytes would be copied.
    return std::move(file.bytes);
}

void registerIntents(IntentRegistry& registry)
{
    registry.registerIntent(BeginLibrarySyncIntent::declaration());
    registry.registerIntent(ImportShortcutIntent::declaration());
    registry.registerIntent(FinishLibrarySyncIntent::declaration());
    registry.registerAppShortcut(PavorinShortcuts::finishSync());
}

} // namespace PavorinIntents

// --- Begin ---

IntentDeclaration BeginLibrarySyncIntent::declaration()
{
    IntentDeclaration d;
    d.identifier = identifier;
    d.title = title;
    d.perform = [](const IntentArguments&, IntentCompletion completion) { BeginLibrarySyncIntent().perform(completion); };
    return d;
}

// Completes as soon as the sync has been told to begin; there is nothing to wait for.
void BeginLibrarySyncIntent::perform(IntentCompletion completion) const
{
    PavorinIntents::incrementalSync()->beginIncrementalSync();
    completion(IntentOutcome::success());
}

// --- Import ---

IntentDeclaration ImportShortcutIntent::declaration()
{
    using Input = IntentParameter::Input;
    IntentDeclaration d;
    d.identifier = identifier;
    d.title = title;
    // The keys and types here must agree with fromArguments, which reads Integer as qint64, File
    // as IntentFile and Date as QDateTime. A key that differs between the two would read as
    // absent, without an error.
    d.parameters = {
        {QStringLiteral("name"), QStringLiteral("Name"), IntentValueType::Text, false, Input::Plain, false, {}},
        {QStringLiteral("identifier"), QStringLiteral("Identifier"), IntentValueType::Text, true, Input::Plain, false, {}},
        {QStringLiteral("folder"), QStringLiteral("Shortcuts Folder"), IntentValueType::Text, true, Input::Plain, false, {}},
        {QStringLiteral("actionCount"), QStringLiteral("Action Count"), IntentValueType::Integer, true, Input::Stepper,
         false, {}},
        {QStringLiteral("icon"), QStringLiteral("Icon"), IntentValueType::File, true, Input::Plain, true, {}},
        {QStringLiteral("created"), QStringLiteral("Creation Date"), IntentValueType::Date, true, Input::DateAndTime,
         false, {}},
        {QStringLiteral("modified"), QStringLiteral("Last Modified Date"), IntentValueType::Date, true,
         Input::DateAndTime, false, {}},
        {QStringLiteral("position"), QStringLiteral("Position"), IntentValueType::Integer, true, Input::Stepper, false,
         QStringLiteral("The Repeat Index, so Pavorin can keep Shortcuts' own order.")},
    };
    d.result = IntentValueType::Text;
    d.summary = IntentParameterSummary{
        QStringLiteral("Import ${name} into Pavorin"),
        {QStringLiteral("identifier"), QStringLiteral("folder"), QStringLiteral("actionCount"), QStringLiteral("icon"),
         QStringLiteral("created"), QStringLiteral("modified"), QStringLiteral("position")}};
    d.perform = [](const IntentArguments& arguments, IntentCompletion completion) {
        ImportShortcutIntent::fromArguments(arguments).perform(std::move(completion));
    };
    return d;
}

namespace {
// Gives the value only when the key is there and holds exactly T. Nothing is converted: an action
// count that arrives as text reads as absent, and the snapshot then takes 0.
template <class T>
std::optional<T> argument(const IntentArguments& arguments, const QString& key)
{
    auto it = arguments.constFind(key);
    if (it == arguments.constEnd())
        return std::nullopt;
    if (const T* value = std::get_if<T>(&*it))
        return *value;
    return std::nullopt;
}
} // namespace

ImportShortcutIntent ImportShortcutIntent::fromArguments(const IntentArguments& arguments)
{
    ImportShortcutIntent intent;
    intent.name = argument<QString>(arguments, QStringLiteral("name")).value_or(QString());
    intent.identifierText = argument<QString>(arguments, QStringLiteral("identifier"));
    intent.folder = argument<QString>(arguments, QStringLiteral("folder"));
    intent.actionCount = argument<qint64>(arguments, QStringLiteral("actionCount"));
    intent.icon = argument<IntentFile>(arguments, QStringLiteral("icon"));
    intent.created = argument<QDateTime>(arguments, QStringLiteral("created"));
    intent.modified = argument<QDateTime>(arguments, QStringLiteral("modified"));
    intent.position = argument<qint64>(arguments, QStringLiteral("position"));
    return intent;
}

// Missing values become plain defaults: an empty identifier or folder, and a count of 0, so a
// missing count and a real 0 look alike afterwards. An identifier of only spaces ends up empty
// too, the same as a missing one. The name isn't trimmed.
ShortcutSnapshot ImportShortcutIntent::snapshot() const
{
    ShortcutSnapshot s;
    // QString::trimmed() removes white space and line breaks alike, at both ends.
    s.identifier = identifierText.value_or(QString()).trimmed();
    s.name = name;
    s.actionCount = actionCount.value_or(0);
    s.folderName = folder.value_or(QString());
    s.createdAt = created;
    s.modifiedAt = modified;
    s.libraryOrder = libraryOrderFromPosition(position);
    return s;
}

// Without an icon the snapshot goes back unchanged, with no colour set here. With one, the colour
// is the icon's top colour.
ShortcutSnapshot ImportShortcutIntent::withIcon(ShortcutSnapshot snapshot,
                                                const std::optional<IconProcessing::Result>& icon)
{
    if (icon) {
        snapshot.processedIcon = icon;
        snapshot.colorHex = icon->topHex;
    }
    return snapshot;
}

void ImportShortcutIntent::perform(IntentCompletion completion) const
{
    const ShortcutSnapshot base = snapshot();
    const QString result = name;
    // Captures copies, since the intent is a temporary in the declaration and is gone before the
    // pool work ends. The import is enqueued before completion is reported, so a caller that waits
    // for completion before finishing has its import in first.
    auto handOn = [base, result, completion](const std::optional<IconProcessing::Result>& icon) {
        PavorinIntents::incrementalSync()->enqueueImport(withIcon(base, icon));
        completion(IntentOutcome::success(IntentValue(result)));
    };
    // Without an icon the hand-on happens within this call. Such an import can therefore overtake
    // an earlier one whose icon is still being analysed.
    if (!icon) {
        handOn(std::nullopt);
        return;
    }
    // Reading and analysing run off the main thread; the hand-on comes back to it.
    const QString path = icon->path;
    // Fetched before the work starts, so a later setIconAnalysis doesn't affect an import under
    // way.
    const PavorinIntents::IconAnalysis analysis = PavorinIntents::iconAnalysis();
    QFuture<std::optional<IconProcessing::Result>> work =
        QtConcurrent::run(QThreadPool::globalInstance(), [path, analysis]() -> std::optional<IconProcessing::Result> {
            const std::optional<QByteArray> bytes = PavorinIntents::readIconFile(path);
            if (!bytes)
                return std::nullopt;
            // An exception left in the future would skip the continuation below, and the intent
            // would never complete. A failed analysis instead imports the shortcut without its
            // icon.
            try {
                return analysis(*bytes);
            } catch (...) {
                return std::nullopt;
            }
        });
    // The application object as context brings the continuation to its thread, through the event
    // loop.
    work.then(QCoreApplication::instance(),
              [handOn](const std::optional<IconProcessing::Result>& icon) { handOn(icon); });
}

// --- Finish ---

IntentDeclaration FinishLibrarySyncIntent::declaration()
{
    IntentDeclaration d;
    d.identifier = identifier;
    d.title = title;
    d.result = IntentValueType::Text;
    d.perform = [](const IntentArguments&, IntentCompletion completion) { FinishLibrarySyncIntent().perform(completion); };
    return d;
}

void FinishLibrarySyncIntent::perform(IntentCompletion completion) const
{
    // The finish waits for the merges before it without holding the event loop.
    PavorinIntents::incrementalSync()->finishIncrementalSync(
        [completion](const std::variant<SyncSummary, QString>& finished) {
            // The outcome is either a summary, whose text becomes the intent's result, or an error
            // message, which becomes its failure. Completion is called from this callback, not
            // before perform hands over.
            if (const auto* summary = std::get_if<SyncSummary>(&finished))
                completion(IntentOutcome::success(IntentValue(summary->summaryText())));
            else
                completion(IntentOutcome::failure(std::get<QString>(finished)));
        });
}

// --- App shortcut ---

AppShortcutDeclaration PavorinShortcuts::finishSync()
{
    // The identifier ties the shortcut to the finish intent, so it must be the one that intent is
    // registered under. The phrase carries a token in place of the application's name.
    return {FinishLibrarySyncIntent::identifier,
            {QStringLiteral("Finish ") + applicationNameToken + QStringLiteral(" sync")},
            QStringLiteral("Finish Sync"),
            QStringLiteral("checkmark.circle")};
}
