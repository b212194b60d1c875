/*
 * Builds a fixed-size window of check boxes, each tied in both directions to a stored setting. A
 * click writes the setting, and a change made elsewhere comes back as a signal and moves the box.
 * Boxes take their stored state before they are connected, so opening the window writes nothing.
 */
#include "app/SettingsView.h"

#include "app/AppUpdater.h"
#include "app/Preferences.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QVBoxLayout>

SettingsView::SettingsView(UserDefaults& defaults, AppUpdater& updater, QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(tr("Pavorin Settings"));
    setFixedWidth(440);
    // A window of settings only: Escape and Close Window (Ctrl+W) both close it.
    auto* close = new QAction(tr("Close Window"), this);
    // Starts from the platform's own Close keys and appends only the ones absent. Where the
    // platform gives Ctrl+F4 and Ctrl+W, the list ends as Ctrl+F4, Ctrl+W, Escape, with no key
    // listed twice.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)})
        if (!keys.contains(key))
            keys.append(key);
    close->setShortcuts(keys);
    connect(close, &QAction::triggered, this, &QWidget::close);
    // No menu holds this action; adding it to the window is what makes its shortcuts work.
    addAction(close);

    auto* group = new QFrame(this);
    group->setObjectName(QStringLiteral("settingsGroup"));
    group->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(10);

    // Each preference object is a child of the window, so it lives as long as the box bound to it.
    auto pref = [&](const char* key, bool fallback) {
        return new BoolPreference(defaults, QString::fromLatin1(key), fallback, this);
    };
    m_syncOnLaunch = bind(pref(Preferences::syncOnLaunchKey, Preferences::syncOnLaunchDefault),
                          tr("Sync with Shortcuts when Pavorin opens"));
    m_doubleClickRuns = bind(pref(Preferences::doubleClickRunsKey, Preferences::doubleClickRunsDefault),
                             tr("Double-click a shortcut to run it"));
    m_includeSubfolders = bind(pref(Preferences::includeSubfoldersKey, Preferences::includeSubfoldersDefault),
                               tr("Folders include shortcuts from their subfolders"));

    m_automaticUpdates = new QCheckBox(tr("Check for updates automatically"), this);
    m_automaticUpdates->setChecked(updater.automaticallyChecksForUpdates());
    connect(m_automaticUpdates, &QCheckBox::toggled, &updater, &AppUpdater::setAutomaticallyChecksForUpdates);
    // The comparison ends the round trip: a click sets the updater, its signal returns with the
    // value the box already shows, and nothing more is sent.
    connect(&updater, &AppUpdater::automaticallyChecksForUpdatesChanged, m_automaticUpdates, [this](bool on) {
        if (m_automaticUpdates->isChecked() != on)
            m_automaticUpdates->setChecked(on);
    });

    for (QCheckBox* toggle : {m_syncOnLaunch, m_doubleClickRuns, m_includeSubfolders, m_automaticUpdates})
        rows->addWidget(toggle);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->addWidget(group);
    // The width is fixed; the height is the form's own.
    setFixedHeight(sizeHint().height());
}

// Gives the preference and a new box the same value, then links them. The order matters:
// connecting toggled before setChecked would write the starting value straight back to the store.
QCheckBox* SettingsView::bind(BoolPreference* preference, const QString& text)
{
    auto* toggle = new QCheckBox(text, this);
    toggle->setChecked(preference->value());
    connect(toggle, &QCheckBox::toggled, preference, &BoolPreference::setValue);
    // Another writer of the same key shows here at once.
    connect(preference, &BoolPreference::changed, toggle, [toggle](bool on) {
        if (toggle->isChecked() != on)
            toggle->setChecked(on);
    });
    return toggle;
}
