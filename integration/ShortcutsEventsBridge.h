#pragma once

// The one place that talks to the Shortcuts app's scripting target "Shortcuts Events": it
// builds the scripts, runs them one at a time on a serial queue of its own (one dedicated
// thread, first in first out), and turns the replies into the program's values.
//
// Every operation is asynchronous: call it on the thread that owns `context` (the main thread
// in Pavorin); the script text is built there, the script runs on the queue, and `completion`
// is called later on the context's thread with the result or a BridgeError. The reply is
// parsed on that thread too, except the library's, which is parsed on the queue. The completion is dropped, never called, when `context` has been
// destroyed by then. The caller's thread never blocks while a script runs.

#include "integration/ShortcutSnapshot.h"
#include "platform/EventDescriptor.h"
#include "platform/ScriptHost.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class BridgeQueue;

struct BridgeError {
    enum class Kind {
        Script,          // the scripting machinery reported an error
        UnexpectedReply, // no script could be made, or the reply has the wrong shape
    };

    Kind kind = Kind::UnexpectedReply;
    int number = 0;  // the script error number (0 when none was given); Script only
    QString message; // its message ("Unknown AppleScript error" when none was given); Script only

    static BridgeError script(int number, const QString& message);
    static BridgeError unexpectedReply();

    bool isScript() const { return kind == Kind::Script; }
    // A script error with exactly this number.
    bool isScript(int errorNumber) const { return kind == Kind::Script && number == errorNumber; }

    // The user-facing text. Always present; optional because some errors of the platform
    // have none, and callers treat it so.
    std::optional<QString> errorDescription() const;
    // errorDescription() or the empty text.
    QString description() const;

    friend bool operator==(const BridgeError&, const BridgeError&) = default;
};

// Either a value or a BridgeError.
template <class T>
class BridgeResult {
public:
    BridgeResult(T value) : m_value(std::move(value)) {}
    BridgeResult(BridgeError error) : m_value(std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const { return std::get<0>(m_value); }
    T& value() { return std::get<0>(m_value); }
    // Only when !ok().
    const BridgeError& error() const { return std::get<1>(m_value); }

    const std::variant<T, BridgeError>& variant() const { return m_value; }

private:
    std::variant<T, BridgeError> m_value;
};

class ShortcutsEventsBridge {
public:
    using LibraryResult = BridgeResult<QList<ShortcutSnapshot>>;
    using IconResult = BridgeResult<std::optional<QByteArray>>;
    using RunResult = BridgeResult<std::optional<QString>>;

    // Error numbers the callers look for.
    static constexpr int sandboxRefusedError = -10004;   // the sandbox refused the request
    static constexpr int notPermittedError = -1743;      // the user has not permitted automation
    static constexpr int targetUnavailableError = -600;  // the scripting target is not running/available
    static constexpr int noSuchObjectError = -1728;      // e.g. no shortcut of that name

    // The process's bridge, created on first use (on the main thread) and never released.
    // On Linux it talks to the stand-in Shortcuts app whose folder standInShortcutsFolder()
    // names.
    static ShortcutsEventsBridge& shared();
    // Tests: replaces the shared bridge (the old one is destroyed, see the destructor).
    static void setShared(std::unique_ptr<ShortcutsEventsBridge> bridge);
    // Quitting: takes the shared bridge away without waiting long. The scripts still waiting
    // are dropped, the host is asked to cancel the running one (ScriptHost::cancelRunning), and
    // that one is waited for at most `grace`. Gives nothing when the bridge has ended, else the
    // bridge whose script still runs: the caller abandons it (the process ends without
    // destroying it) or, in a test, destroys it once the script is over. No completion is
    // called after this.
    static std::unique_ptr<ShortcutsEventsBridge> shutDownShared(std::chrono::milliseconds grace);

    // A bridge whose scripts run on `host`. The queue thread starts at once.
    explicit ShortcutsEventsBridge(std::shared_ptr<ScriptHost> host);
    // Drops the scripts still waiting (their completions are never called) and waits for the
    // running one to end.
    ~ShortcutsEventsBridge();

    ShortcutsEventsBridge(const ShortcutsEventsBridge&) = delete;
    ShortcutsEventsBridge& operator=(const ShortcutsEventsBridge&) = delete;

    // The queue's label, which also names its thread: the application identifier followed by
    // ".shortcuts-events".
    QString queueLabel() const;
    ScriptHost& host() const { return *m_host; }

    // --- Operations ---
    // The whole library in the Shortcuts app's order.
    void fetchLibrary(QObject* context, std::function<void(LibraryResult)> completion);
    // The icon image of one shortcut, or nothing when the reply holds no image.
    void iconData(const QString& shortcutID, QObject* context, std::function<void(IconResult)> completion);
    // Runs a shortcut by identifier (by name when the identifier is empty or a "name:"
    // placeholder, and once more by name when the identifier is refused with -10004), with
    // the input when it is present and not empty. Gives what the shortcut returned as text.
    void run(const QString& identifier, const QString& name, const std::optional<QString>& input,
             QObject* context, std::function<void(RunResult)> completion);
    // Runs a shortcut by name without input, never retrying.
    void runNamed(const QString& name, QObject* context, std::function<void(RunResult)> completion);

    // --- Script texts ---
    // An AppleScript string literal: backslashes doubled, quotation marks escaped, quoted.
    static QString quoted(const QString& text);
    // " with input " and the quoted input, or the empty text for no or empty input.
    static QString inputClause(const std::optional<QString>& input);
    static const QString& libraryScript();
    static QString iconScript(const QString& identifier);
    static QString runByIdentifierScript(const QString& identifier, const QString& inputClause);
    static QString runByNameScript(const QString& name, const QString& inputClause);
    // The texts of platform/ShortcutsEventsScripts.h.
    static const QString& iconScriptPrefix;
    static const QString& runByIdentifierScriptPrefix;
    static const QString& runByNameScriptPrefix;

    // --- Reply parsers (any thread; never throw, never crash on odd replies) ---
    static LibraryResult parseLibrary(const EventDescriptor& reply);
    static QString colorHex(const std::optional<EventDescriptor>& color);
    static std::optional<QByteArray> iconDataFromReply(const EventDescriptor& reply);
    static std::optional<QString> outputText(const EventDescriptor& reply);
    // Turns the host's error information into a BridgeError (number 0 and "Unknown AppleScript
    // error" stand in for what is absent or of the wrong type).
    static BridgeError errorFromInfo(const QVariantMap& errorInfo);

private:
    using ExecuteCompletion = std::function<void(BridgeResult<EventDescriptor>)>;
    // Runs one script on the queue and hands its reply, or its error, back on the context's
    // thread.
    void execute(const QString& source, QObject* context, ExecuteCompletion completion);
    // The same, with the reply read on the queue by `readReply` (which must be safe there).
    template <class T>
    void executeThen(const QString& source, QObject* context,
                     std::function<BridgeResult<T>(const EventDescriptor&)> readReply,
                     std::function<void(BridgeResult<T>)> completion);

    std::shared_ptr<ScriptHost> m_host;
    std::unique_ptr<BridgeQueue> m_queue;
    // Lets a completion that outlives the bridge see that it is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Set when the program quits: answers that arrive later are dropped, never delivered.
    std::shared_ptr<std::atomic<bool>> m_quitting = std::make_shared<std::atomic<bool>>(false);
};
