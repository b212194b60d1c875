#pragma once

// A stand-in for the Shortcuts app and its scripting target "Shortcuts Events", for systems
// that have neither. Its library lives in a folder (see StandInLibrary.h for library.json);
// it answers exactly the four scripts Pavorin sends (platform/ShortcutsEventsScripts.h: the
// library script, the icon one-liner and the two run one-liners) and a script error to
// anything else; it opens shortcuts when asked through the "shortcuts:" URL scheme and
// installs workflow files handed to it.
//
// Thread use: execute() runs on the bridge's queue thread; the rest may be called on any
// thread. The library file is read again whenever it has changed on disk; only a regular file
// is read, up to StandInLibrary::maximumFileSize.

#include "platform/BoundedFile.h"
#include "platform/ScriptHost.h"
#include "platform/shortcutsapp/StandInLibrary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What a workflow handler is asked to do: run the shortcut of that name with that input.
struct StandInRunRequest {
    QString identifier;
    QString name;
    std::optional<QString> input;
    QString folder; // the stand-in's folder
};

// Code that plays a shortcut's workflow when it runs ("run": {"handler": "…"} in
// library.json), for shortcuts whose behaviour is more than a fixed answer (the helper
// shortcut that calls back into the application, for one). Handlers run on the bridge's
// queue thread and hold it until they return; they may wait for work on the main thread,
// which keeps running meanwhile.
namespace StandInWorkflows {
using Handler = std::function<ScriptHostResult(const StandInRunRequest&)>;
// Registers (or, with an empty handler, removes) the handler of that name, process-wide.
void registerHandler(const QString& handlerName, Handler handler);
Handler handler(const QString& handlerName);
} // namespace StandInWorkflows

class StandInShortcutsApp : public ScriptHost {
public:
    // The error numbers the stand-in answers with.
    static constexpr int syntaxError = -2741;
    static constexpr int noSuchObjectError = -1728;
    static constexpr int damagedLibraryError = -2700;
    static constexpr int notRunningError = -600;

    explicit StandInShortcutsApp(const QString& folder);

    // The app of the stand-in folder the application uses (standInShortcutsFolder()),
    // created on first use.
    static std::shared_ptr<StandInShortcutsApp> shared();

    QString folder() const { return m_folder; }
    QString libraryFile() const;

    ScriptHostResult execute(const QString& source) override;
    // Ends the runs under way: one that waits out its "delayMs" answers -128 "User canceled."
    // at once. Runs started later are not affected.
    void cancelRunning() override;
    static constexpr int userCanceledError = -128;

    // "shortcuts://open-shortcut?name=…": records the shortcut as opened and answers true
    // when a shortcut of that name exists. Other URLs of the scheme are recorded and refused.
    bool openURL(const QUrl& url);
    // Installs a workflow file (a JSON object with "name" and optionally "subtitle", "color",
    // "acceptsInput", "actionCount", "icon" and "run" as in library.json): adds it to the
    // library under a new identifier, or replaces the shortcut of the same name keeping its
    // identifier. Fails with a reason.
    bool installWorkflow(const QString& filePath, QString* reason = nullptr);

    struct Opened {
        QUrl url;
        QString shortcutName; // empty when the URL named none
    };
    // The latest maximumRecords, in order.
    QList<Opened> openedURLs() const;

    struct RunRecord {
        QString identifier;
        QString name;
        std::optional<QString> input;
        QDateTime startedAt;
    };
    // The runs the scripting target started, in order (the latest maximumRecords).
    QList<RunRecord> runs() const;
    static constexpr qsizetype maximumRecords = 1000;

private:
    // What the library in memory was read from.
    struct Loaded {
        FileStamp stamp;
        QByteArray digest;  // of the file's contents
        qint64 readAtNs = 0; // wall clock, just before the read
        // A file changed again within the file system's clock resolution of the read keeps
        // its stamp, so a stamp that recent proves nothing and the contents are compared.
        bool stampIsConclusive(const FileStamp& now) const;
    };
    // The library as it is on disk now, or the script error that reading it gives.
    std::shared_ptr<const StandInLibrary> library(StandInError* error);
    ScriptHostResult libraryReply(const StandInLibrary& library) const;
    ScriptHostResult iconReply(const StandInLibrary& library, const QString& identifier) const;
    ScriptHostResult runShortcut(const StandInShortcut& shortcut, const std::optional<QString>& input, quint64 generation);

    QString m_folder;
    mutable std::mutex m_mutex;
    std::shared_ptr<const StandInLibrary> m_library;
    Loaded m_loaded;
    // Counts cancellations: a run ends when it has changed since the run's script arrived.
    quint64 m_cancelGeneration = 0;
    std::condition_variable m_cancelled;
    QList<Opened> m_opened;
    QList<RunRecord> m_runs;
};

// Reads an AppleScript string literal at `text[*pos]` (which must be a quotation mark),
// handling the escapes \\ \" \n \r \t, and moves `*pos` past it. Nothing for anything else.
std::optional<QString> readAppleScriptStringLiteral(const QString& text, qsizetype* pos);
