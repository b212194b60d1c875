#pragma once

// The scripting facility: something that takes the source text of a script, runs it against
// a scripting target and answers with a reply descriptor or with error information.
// On Linux the stand-in Shortcuts app (platform/shortcutsapp/) is such a host; tests use fakes.

#include "platform/EventDescriptor.h"

#include <QString>
#include <QVariantMap>

#include <memory>

struct ScriptHostResult {
    enum class Status {
        Reply,      // the script ran; `reply` holds its value
        Error,      // the script failed; `errorInfo` tells how
        NotAScript, // the source text did not make a script at all
    };

    Status status = Status::Reply;
    EventDescriptor reply;
    // Keys ScriptHost::errorNumberKey (an integer) and ScriptHost::errorMessageKey (a text);
    // either may be absent, or hold a value of another type.
    QVariantMap errorInfo;

    static ScriptHostResult ofReply(EventDescriptor reply);
    static ScriptHostResult ofError(int number, const QString& message);
    static ScriptHostResult ofErrorInfo(QVariantMap errorInfo);
    static ScriptHostResult notAScript();
};

class ScriptHost {
public:
    static constexpr QLatin1StringView errorNumberKey{"ScriptErrorNumber"};
    static constexpr QLatin1StringView errorMessageKey{"ScriptErrorMessage"};

    virtual ~ScriptHost();

    // Runs one script to its end and answers. Called on the bridge's own queue thread, one
    // script at a time, never on the main thread; may take as long as the target takes.
    virtual ScriptHostResult execute(const QString& source) = 0;

    // The program quits: the script under way, if any, should end now (a shortcut that takes
    // its time answers as cancelled). Called on any thread, while execute() may be running. A
    // host that cannot cancel does nothing, and its script is abandoned.
    virtual void cancelRunning() {}
};

// The host the application's bridge uses: on Linux the stand-in Shortcuts app at
// standInShortcutsFolder() (platform/shortcutsapp/).
std::shared_ptr<ScriptHost> defaultScriptHost();
