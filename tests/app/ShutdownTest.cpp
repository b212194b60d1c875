#include "app/PavorinApp.h"
#include "integration/ShortcutsEventsBridge.h"
#include "platform/ScriptHost.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Answers after a while, as a shortcut that takes its time does.
class SlowHost : public ScriptHost {
public:
    explicit SlowHost(std::atomic<bool>& answered) : m_answered(answered) {}
    ScriptHostResult execute(const QString&) override
    {
        QThread::msleep(300);
        ScriptHostResult result = ScriptHostResult::ofReply(EventDescriptor::text(QStringLiteral("done")));
        m_answered = true;
        return result;
    }

private:
    std::atomic<bool>& m_answered;
};

// The program's static objects go right after: a script still running then would use them
// while they are taken apart.
TEST(Shutdown, BackgroundWorkHasEndedWhenTheStopReturns)
{
    std::atomic<bool> answered = false;
    ShortcutsEventsBridge::setShared(std::make_unique<ShortcutsEventsBridge>(std::make_shared<SlowHost>(answered)));
    QObject context;
    ShortcutsEventsBridge::shared().runNamed(QStringLiteral("Slow"), &context, [](ShortcutsEventsBridge::RunResult) {});
    QThread::msleep(50); // the script is under way
    PavorinApp::stopBackgroundWork();
    EXPECT_TRUE(answered);
}

} // namespace
