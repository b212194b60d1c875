#pragma once

// Changes that a save could not write (a full disk, a store that can no longer be written) are
// neither silent nor lost. The store keeps them pending when its save fails; this makes sure
// that something writes them: the next save of any edit, a retry a few seconds later (then less
// often while it keeps failing), and one last attempt at quit. The first failure after a good
// save is reported once, through the same alert as a sync's failure; the failures after it are
// not, until a save has got through again. Quitting with changes still unsaved asks first.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class ObjectContext;
class QTimer;

class UnsavedChanges : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(const QString& message)>;
    enum class QuitChoice { TryAgain, QuitAnyway, Cancel };
    using Ask = std::function<QuitChoice(const QString& error)>;

    static constexpr std::chrono::milliseconds firstRetry{5000};
    static constexpr std::chrono::milliseconds longestRetry{60000};

    UnsavedChanges(ObjectContext& context, Report report, QObject* parent = nullptr);

    // The text reported for a failed save with the store's error.
    static QString failureMessage(const QString& error);

    // Writes what is pending now; true when nothing is left unsaved.
    bool saveNow();
    // At quit: true when everything is saved, or when `ask` (called while the last attempt fails,
    // with that failure's error) answers QuitAnyway; false when it answers Cancel.
    bool confirmQuit(const Ask& ask);

    bool retryScheduled() const;
    // Tests wait less than a user would for the first retry (a scheduled one comes sooner too).
    void setFirstRetryForTesting(std::chrono::milliseconds delay);

private:
    void failed(const QString& error);
    void succeeded();
    void retry();

    ObjectContext& m_context;
    Report m_report;
    QTimer* m_timer;
    QString m_lastError;
    bool m_reported = false;
    std::chrono::milliseconds m_firstRetry = firstRetry;
    std::chrono::milliseconds m_delay = firstRetry;
};
