#pragma once

// The card at the bottom of the library window that shows the latest run outcome for six seconds.
// OutcomeBannerState holds the rules (which outcome is visible, when it hides); OutcomeBannerContent
// the texts and marks; OutcomeBanner is the thin widget.

#include "app/LibraryServices.h"

#include <QFontMetrics>
#include <QFrame>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class QGraphicsEffect;
class QLabel;
class QToolButton;
class QVariantAnimation;

struct OutcomeBannerContent {
    bool isFailure = false;
    QString symbolName;            // "exclamationmark.triangle.fill" or "checkmark.circle.fill"
    QString title;                 // "<name> failed" or "Ran <name>"
    std::optional<QString> detail; // the error when present, else the output; never empty
    QString name;                  // the shortcut's name as one line

    static OutcomeBannerContent of(const RunOutcomeSummary& outcome);
    // The title in one line of `width`: the name is cut with an ellipsis, " failed" and "Ran " never.
    QString fittedTitle(const QFontMetrics& metrics, int width) const;
};

class OutcomeBannerState : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds visibleFor{6000};

    // Runs `action` once after `delay` on the main thread.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    // The outcome that is already the latest when the banner appears is not shown.
    explicit OutcomeBannerState(std::optional<QUuid> initialOutcomeId, Scheduler scheduler = {},
                                QObject* parent = nullptr);

    // The id of the runner's latest outcome, whenever it may have changed. A new id shows its
    // outcome at once and hides it six seconds later unless a newer one (or none) is shown by then.
    void observeLatestOutcome(const std::optional<QUuid>& id);
    // The close button.
    void close();

    std::optional<QUuid> visibleID() const { return m_visibleID; }
    bool shows(const std::optional<RunOutcomeSummary>& latest) const;

signals:
    void visibleIDChanged();

private:
    void setVisibleID(const std::optional<QUuid>& id);

    Scheduler m_scheduler;
    std::optional<QUuid> m_lastSeen;
    std::optional<QUuid> m_visibleID;
};

class OutcomeBanner : public QFrame {
    Q_OBJECT
public:
    OutcomeBanner(LibraryServices& services, OutcomeBannerState::Scheduler scheduler = {}, QWidget* parent = nullptr);

    OutcomeBannerState& state() { return *m_state; }
    // Where the card sits inside a parent of the given size: bottom centre, 20 points above the edge.
    QRect placement(const QSize& parentSize) const;

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QToolButton* closeButton() const { return m_close; }
    // How far the card is faded in while it comes and goes: 0 absent, 1 in place.
    qreal opacity() const;

signals:
    void placementNeeded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshCard();
    // Moves from and to the bottom edge with a fade: 1 shown in place, 0 gone.
    void transitionTo(qreal presence);
    void applyTransition(qreal presence);

    LibraryServices& m_services;
    OutcomeBannerState* m_state;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_detail;
    QToolButton* m_close;
    QGraphicsEffect* m_shadow;
    QVariantAnimation* m_transition;
    qreal m_presence = 0;
};
