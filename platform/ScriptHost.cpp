/*
 * Builds script results by setting the status and the one field that belongs to it; the other
 * field keeps its default, so the status has to be read first.
 */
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
    // Both keys are set here, unlike in a map passed straight to ofErrorInfo().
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

