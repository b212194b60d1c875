#pragma once

// The one clock behind every spinner on screen (the footer's, the Sync button's, the Run
// button's and the running tiles and rows). It ticks while at least one client spins and stands
// still otherwise, so a window with nothing syncing or running wakes nobody. Main thread only.

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

class SpinnerClock : public QObject {
    Q_OBJECT
public:
    static constexpr int steps = 8;
    static constexpr int intervalMs = 90;

    // The application's clock, made on first use and owned by the application object.
    static SpinnerClock& shared();

    explicit SpinnerClock(QObject* parent = nullptr);

    // `client` starts or stops spinning; a client that is destroyed stops by itself.
    void setSpinning(QObject* client, bool spinning);
    bool isSpinning(const QObject* client) const { return m_clients.contains(client); }
    bool isTicking() const { return m_timer.isActive(); }
    // 0 ... steps - 1, and the same as a turn 0 ... 1.
    int step() const { return m_step; }
    qreal phase() const { return qreal(m_step) / steps; }

signals:
    void ticked();

private:
    // Drives the ticks; runs only while m_clients is not empty.
    QTimer m_timer;
    // Who spins, with the connection that forgets them when they are destroyed.
    QHash<const QObject*, QMetaObject::Connection> m_clients;
    int m_step = 0;
};
