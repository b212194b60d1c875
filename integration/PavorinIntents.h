#pragma once

// The three actions Pavorin offers to the Shortcuts app, for the helper shortcut: begin an
// incremental sync, import one shortcut, finish the sync. They reach the process's sync
// operations directly, so they work without a window. Every perform runs on the main thread;
// only the reading and analysis of an imported icon runs off it, and the import waits for it
// before it hands its snapshot on, so snapshots arrive in the order of the calls.

#include "integration/ShortcutSnapshot.h"
#include "model/IconProcessingResult.h"
#include "platform/ImageDecoder.h"
#include "platform/Intents.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

// What the actions need of the sync controller: the road of one incremental sync.
class IncrementalSyncOperations {
public:
    virtual ~IncrementalSyncOperations();
    // Records the current time as the start of a sync, replacing an earlier one.
    virtual void beginIncrementalSync() = 0;
    // Hands one imported snapshot on; it is merged later, in a batch.
    virtual void enqueueImport(const ShortcutSnapshot& snapshot) = 0;
    // Once what is pending and every merge before it have merged, marks every item not seen
    // since the start as missing, records the summary and forgets the start. Calls `done` (at
    // once or later, on the main thread) with the summary, or the message of the failure (a
    // failed marking keeps the start for a later finish). Never waits on the event loop.
    virtual void finishIncrementalSync(std::function<void(const std::variant<SyncSummary, QString>&)> done) = 0;
};

namespace PavorinIntents {

using IconAnalysis = std::function<std::optional<IconProcessing::Result>(const QByteArray&)>;

// Icon files larger than this are not read: no icon is that large, and a huge file must not be
// pulled into memory.
inline constexpr qint64 maximumIconFileSize = ImageDecoder::kMaxImageBytes;

// The sync operations and the icon analysis the actions use: by default the shared incremental
// import and IconProcessing::process. Tests put their own in place; null restores the default.
std::shared_ptr<IncrementalSyncOperations> incrementalSync();
void setIncrementalSync(std::shared_ptr<IncrementalSyncOperations> operations);
IconAnalysis iconAnalysis();
void setIconAnalysis(IconAnalysis analysis);

// Registers the three actions and the app shortcut (again, harmlessly, when already there).
void registerIntents(IntentRegistry& registry = IntentRegistry::shared());

// The icon file's bytes, or none when it is missing, unreadable, empty or too large.
std::optional<QByteArray> readIconFile(const QString& path);

} // namespace PavorinIntents

struct BeginLibrarySyncIntent {
    static inline const QString identifier = QStringLiteral("BeginLibrarySyncIntent");
    static inline const QString title = QStringLiteral("Begin Pavorin Sync");

    static IntentDeclaration declaration();
    // Stores the start time; never fails, gives no value.
    void perform(IntentCompletion completion) const;
};

struct ImportShortcutIntent {
    static inline const QString identifier = QStringLiteral("ImportShortcutIntent");
    static inline const QString title = QStringLiteral("Import Shortcut into Pavorin");

    QString name;
    std::optional<QString> identifierText; // "Identifier"
    std::optional<QString> folder;
    std::optional<qint64> actionCount;
    std::optional<IntentFile> icon;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    std::optional<qint64> position;

    static IntentDeclaration declaration();
    static ImportShortcutIntent fromArguments(const IntentArguments& arguments);

    // The snapshot of the parameters, without the icon: identifier trimmed, order from the
    // 1-based position.
    ShortcutSnapshot snapshot() const;
    // The snapshot with the analysed icon and its top colour, when there is a result.
    static ShortcutSnapshot withIcon(ShortcutSnapshot snapshot, const std::optional<IconProcessing::Result>& icon);

    // Analyses the icon off the main thread, hands the snapshot on and gives the name. Never
    // fails: an icon that cannot be read or analysed leaves the snapshot without icon.
    void perform(IntentCompletion completion) const;
};

struct FinishLibrarySyncIntent {
    static inline const QString identifier = QStringLiteral("FinishLibrarySyncIntent");
    static inline const QString title = QStringLiteral("Finish Pavorin Sync");

    static IntentDeclaration declaration();
    // Gives the summary text ("212 shortcuts · 3 missing"), or fails with the store's error.
    void perform(IntentCompletion completion) const;
};

// The application's ready-made shortcuts: one, for finishing a sync.
struct PavorinShortcuts {
    static AppShortcutDeclaration finishSync();
};
