#pragma once

// The settings window: four toggles in one grouped form, 440 points wide. The first three write
// their preferences directly; the fourth is the updater's own automatic-check setting.

#include <QWidget>

class AppUpdater;
class BoolPreference;
class QCheckBox;
class UserDefaults;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(UserDefaults& defaults, AppUpdater& updater, QWidget* parent = nullptr);

    QCheckBox* syncOnLaunchToggle() const { return m_syncOnLaunch; }
    QCheckBox* doubleClickRunsToggle() const { return m_doubleClickRuns; }
    QCheckBox* includeSubfoldersToggle() const { return m_includeSubfolders; }
    QCheckBox* automaticUpdatesToggle() const { return m_automaticUpdates; }

private:
    QCheckBox* bind(BoolPreference* preference, const QString& text);

    QCheckBox* m_syncOnLaunch;
    QCheckBox* m_doubleClickRuns;
    QCheckBox* m_includeSubfolders;
    QCheckBox* m_automaticUpdates;
};
