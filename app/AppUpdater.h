#pragma once

// The one place that talks to the updater: starts it at creation, mirrors whether a check is
// possible now (always delivered later from the event loop, so it starts false), exposes the
// updater's own automatic-check setting, and asks for a check on demand.

#include "platform/Updater.h"

#include <QObject>

#include <memory>

class AppUpdater : public QObject {
    Q_OBJECT
public:
    // Created on first use and kept until the process ends.
    static AppUpdater& shared();

    explicit AppUpdater(Updater::Options options = {}, QObject* parent = nullptr);
    ~AppUpdater() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // Brings the application to the front, then asks the updater to check now.
    void checkForUpdates();

    Updater& controller() { return *m_controller; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);

private:
    void setCanCheckForUpdates(bool canCheck);

    std::unique_ptr<Updater> m_controller;
    QMetaObject::Connection m_subscription;
    bool m_canCheckForUpdates = false;
};
