#include "app/LaunchTask.h"

#include "app/LibraryServices.h"

LaunchTask::LaunchTask(LibraryServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

void LaunchTask::run(std::function<bool()> syncOnLaunch, QObject* window, std::function<void()> finished)
{
    QPointer<QObject> guard(window);
    auto lastStep = [this, syncOnLaunch = std::move(syncOnLaunch), guard, hadWindow = window != nullptr,
                     finished = std::move(finished)] {
        if (!hadWindow || guard) {
            if (syncOnLaunch())
                m_services.sync({});
            else
                m_services.queueMissingIcons();
        }
        if (finished)
            finished();
    };

    if (m_state == UpgradeState::finished) {
        lastStep();
        return;
    }
    m_waiting.push_back(std::move(lastStep));
    if (m_state == UpgradeState::notStarted)
        runUpgrades();
}

void LaunchTask::runUpgrades()
{
    m_state = UpgradeState::running;
    m_services.upgradeIconFormatTo2([this] {
        m_services.upgradeIconFormatTo3([this] {
            m_services.upgradeIconFormatTo4();
            m_state = UpgradeState::finished;
            auto waiting = std::move(m_waiting);
            m_waiting.clear();
            for (auto& step : waiting)
                step();
        });
    });
}
