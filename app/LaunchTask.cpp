/*
 * Chains the launch steps: the upgrades run first, and their completion callback picks the sync or
 * the icon queueing, then reports back.
 */
#include "app/LaunchTask.h"

#include "app/LibraryServices.h"

#include <QPointer>

LaunchTask::LaunchTask(LibraryServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

void LaunchTask::run(std::function<bool()> syncOnLaunch, QObject* window, std::function<void()> finished)
{
    QPointer<QObject> guard(window);
    // The guard is null both for a destroyed window and for none given; hadWindow tells them
    // apart, so a run without a window still syncs.
    m_services.runLaunchUpgrades([this, syncOnLaunch = std::move(syncOnLaunch), guard, hadWindow = window != nullptr,
                                  finished = std::move(finished)] {
        if (!hadWindow || guard) {
            if (syncOnLaunch())
                m_services.sync({});
            else
                m_services.queueMissingIcons();
        }
        if (finished)
            finished();
    });
}
