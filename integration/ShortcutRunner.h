#pragma once

// Runs shortcuts of the library through the Shortcuts Events bridge and publishes which are
// running and how the last run (or run callback) ended. Main thread only.

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class ShortcutItem;
class ShortcutsEventsBridge;

class ShortcutRunner : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        QUuid id;                      // new for every outcome
        QString shortcutName;          // as it was when the run started, or as the callback says
        std::optional<QString> output; // what the shortcut returned
        std::optional<QString> error;  // present: the run failed
        QDateTime date;
    };

private:
    Q_PROPERTY(QSet<QString> runningIdentifiers READ runningIdentifiers NOTIFY runningIdentifiersChanged)
    Q_PROPERTY(std::optional<ShortcutRunner::Outcome> latestOutcome READ latestOutcome NOTIFY latestOutcomeChanged)

public:
    // Opens a URL with the system (the Shortcuts app's URL, here).
    using OpenURL = std::function<void(const QUrl&)>;

    // The process's runner: the shared bridge, the system workspace.
    static ShortcutRunner& shared();

    // A null bridge means the shared one, looked up at each run; no opener, the system workspace.
    explicit ShortcutRunner(ShortcutsEventsBridge* bridge = nullptr, OpenURL openURL = {}, QObject* parent = nullptr);

    const QSet<QString>& runningIdentifiers() const { return m_runningIdentifiers; }
    bool isRunning(const QString& identifier) const { return m_runningIdentifiers.contains(identifier); }
    const std::optional<Outcome>& latestOutcome() const { return m_latestOutcome; }

    // Counts the run on the item (last-run date, run count, saved), then runs the shortcut by its
    // identifier and name as they are now, with the input when it is present and not empty.
    // Returns at once; the outcome is published when the run ends.
    void run(ShortcutItem& item, const std::optional<QString>& input = std::nullopt);

    // Publishes the outcome a "pavorin" callback URL reports, given as the text it arrived as;
    // ignores every other URL.
    void handleCallbackURL(const QString& url);

    // Opens the Shortcuts app at the shortcut of the item's name.
    void openInShortcuts(const ShortcutItem& item);
    // shortcuts://open-shortcut?name= and the name, percent-encoded as a query value.
    static QUrl openShortcutURL(const QString& name);

signals:
    void runningIdentifiersChanged();
    void latestOutcomeChanged();

private:
    ShortcutsEventsBridge& bridge() const;
    void publish(const QString& shortcutName, std::optional<QString> output, std::optional<QString> error);

    ShortcutsEventsBridge* m_bridge;
    OpenURL m_openURL;
    QSet<QString> m_runningIdentifiers;
    std::optional<Outcome> m_latestOutcome;
};

Q_DECLARE_METATYPE(ShortcutRunner::Outcome)
