/*
 * Runs one repeating timer while any client spins and advances a shared step, so that spinners
 * reading it turn together.
 */
#include "app/browse/SpinnerClock.h"

#include <QCoreApplication>
#include <QPointer>

SpinnerClock& SpinnerClock::shared()
{
    // The clock dies with its parent, the application object; QPointer then reads null instead of
    // dangling.
    static QPointer<SpinnerClock> clock;
    if (!clock)
        clock = new SpinnerClock(QCoreApplication::instance());
    return *clock;
}

SpinnerClock::SpinnerClock(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps 7 to 0: a turn takes 8 × 90 = 720 ms.
        m_step = (m_step + 1) % steps;
        emit ticked();
    });
}

void SpinnerClock::setSpinning(QObject* client, bool spinning)
{
    // Repeated calls change nothing, so a client holds one connection at most.
    if (!client || spinning == isSpinning(client))
        return;
    if (spinning) {
        m_clients.insert(client, connect(client, &QObject::destroyed, this, [this, client] {
            m_clients.remove(client);
            if (m_clients.isEmpty())
                m_timer.stop();
        }));
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        disconnect(m_clients.take(client));
        if (m_clients.isEmpty())
            m_timer.stop();
    }
}
