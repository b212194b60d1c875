/*
 * Starts the platform updater, then follows its signals and queues a first read of its state, so
 * the mirrored flag changes only from the event loop, in setCanCheckForUpdates. The
 * automatic-check setting is not mirrored: it is read from and written to the updater directly.
 */
#include "app/AppUpdater.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

AppUpdater& AppUpdater::shared()
{
    static AppUpdater* instance = new AppUpdater();
    return *instance;
}

AppUpdater::AppUpdater(Updater::Options options, QObject* parent)
    : QObject(parent)
    , m_controller(std::make_unique<Updater>(std::move(options)))
{
    m_controller->startUpdater();
    // Every value, the current one included, arrives through the event loop.
    m_subscription = connect(m_controller.get(), &Updater::canCheckForUpdatesChanged, this,
                             &AppUpdater::setCanCheckForUpdates, Qt::QueuedConnection);
    // Read on delivery, not here, so a change made during startUpdater, before the connection
    // existed, is picked up too.
    QMetaObject::invokeMethod(this, [this] { setCanCheckForUpdates(m_controller->canCheckForUpdates()); },
                              Qt::QueuedConnection);
    connect(m_controller.get(), &Updater::automaticallyChecksForUpdatesChanged, this,
            &AppUpdater::automaticallyChecksForUpdatesChanged);
}

AppUpdater::~AppUpdater()
{
    disconnect(m_subscription);
}

bool AppUpdater::automaticallyChecksForUpdates() const
{
    return m_controller->automaticallyChecksForUpdates();
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_controller->setAutomaticallyChecksForUpdates(on);
}

void AppUpdater::checkForUpdates()
{
    if (QWidget* window = QApplication::activeWindow()) {
        window->raise();
        window->activateWindow();
    }
    m_controller->checkForUpdates();
}

void AppUpdater::setCanCheckForUpdates(bool canCheck)
{
    // The queued first read and a queued change can carry the same value; the second one is
    // dropped here.
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}
