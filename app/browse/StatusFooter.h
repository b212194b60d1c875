#pragma once

// The one-line status bar under the collection: a sync in progress, icon loading with its
// progress, or when the library was last synced and what that sync found, with offers to link
// the Shortcuts database and to fetch icons with the helper shortcut.

#include "app/browse/BrowseServices.h"

#include <QCoreApplication>
#include <QList>
#include <QWidget>

class ObjectContext;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class ShortcutItem;
class StoredObject;

// What the footer shows, derived from the sync state and the records.
struct FooterContent {
    enum class Kind { syncing, icons, idle };
    Kind kind = Kind::idle;
    QString text;              // "Syncing with Shortcuts…", "Loading icons 1 of 2", "Synced yesterday"
    int progressValue = 0;     // icons: done
    int progressMaximum = 1;   // icons: max(total, 1)
    std::optional<QString> summary; // idle: the last summary's text
    bool offerDatabase = false;
    bool offerHelper = false;

    // `anyPresentWithoutIcon` is asked only when icon fetching is blocked and the phase idle.
    static FooterContent make(const SyncStatus& status, bool hasFolderAccess,
                              const std::function<bool()>& anyPresentWithoutIcon,
                              const QDateTime& now = QDateTime::currentDateTimeUtc());
    static QString databaseOfferText() { return QCoreApplication::translate("FooterContent", "Link Shortcuts database for app icons"); }
    static QString helperOfferText() { return QCoreApplication::translate("FooterContent", "Get icons with the helper shortcut"); }
};

class StatusFooter : public QWidget {
    Q_OBJECT
public:
    StatusFooter(ObjectContext& context, BrowseServices& services, QWidget* parent = nullptr);

    void refresh();
    const FooterContent& content() const { return m_content; }
    QLabel* textLabel() const { return m_text; }
    QPushButton* databaseButton() const { return m_database; }
    QPushButton* helperButton() const { return m_helper; }
    // How many times every shortcut was looked through for one without an icon.
    int iconScans() const { return m_scans; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void noteChange(StoredObject* object, int property);
    bool anyPresentWithoutIcon();

    ObjectContext& m_context;
    enum class Answer { unknown, none, some };
    // Whether a present shortcut lacks an icon, kept between changes that cannot alter it.
    Answer m_withoutIcon = Answer::unknown;
    // The shortcut found without an icon: only a change to it can make the answer "none".
    const ShortcutItem* m_witness = nullptr;
    int m_scans = 0;
    BrowseServices& m_services;
    FooterContent m_content;
    QWidget* m_spinner;
    QProgressBar* m_progress;
    QLabel* m_text;
    QLabel* m_summarySeparator;
    QLabel* m_summary;
    QLabel* m_databaseSeparator;
    QPushButton* m_database;
    QLabel* m_helperSeparator;
    QPushButton* m_helper;
};
