#include "platform/ScriptHost.h"

ScriptHost::~ScriptHost() = default;

ScriptHostResult ScriptHostResult::ofReply(EventDescriptor reply)
{
    ScriptHostResult r;
    r.status = Status::Reply;
    r.reply = std::move(reply);
    return r;
}

ScriptHostResult ScriptHostResult::ofError(int number, const QString& message)
{
    return ofErrorInfo({{QString(ScriptHost::errorNumberKey), number}, {QString(ScriptHost::errorMessageKey), message}});
}

ScriptHostResult ScriptHostResult::ofErrorInfo(QVariantMap errorInfo)
{
    ScriptHostResult r;
    r.status = Status::Error;
    r.errorInfo = std::move(errorInfo);
    return r;
}

ScriptHostResult ScriptHostResult::notAScript()
{
    ScriptHostResult r;
    r.status = Status::NotAScript;
    return r;
}

namespace {
// Until the stand-in Shortcuts app answers: the scripting target is not there.
class UnavailableScriptHost : public ScriptHost {
public:
    ScriptHostResult execute(const QString&) override
    {
        return ScriptHostResult::ofError(-600, QStringLiteral("Application isn't running."));
    }
};
} // namespace

std::shared_ptr<ScriptHost> defaultScriptHost()
{
    return std::make_shared<UnavailableScriptHost>();
}
