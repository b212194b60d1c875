#pragma once

// Actions an application offers to the Shortcuts app ("intents"): each has a title, typed
// parameters and a perform that runs on the main thread. The registry is process-wide, so the
// actions work whether or not a window is open. The stand-in Shortcuts app calls them by title
// from its own threads through performAndWait(), which hands the call to the main thread and
// waits there for its end.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// A file handed to an intent: its location on disk.
struct IntentFile {
    QString path;
    friend bool operator==(const IntentFile&, const IntentFile&) = default;
};

enum class IntentValueType { Text, Integer, Date, File };

using IntentValue = std::variant<QString, qint64, QDateTime, IntentFile>;

IntentValueType typeOf(const IntentValue& value);
// "text", "integer", "date", "file": for messages.
QString typeName(IntentValueType type);

struct IntentParameter {
    enum class Input {
        Plain,       // no input options
        Stepper,     // a stepper without range
        DateAndTime, // a date and time picker
    };

    QString key;   // the property that holds it, e.g. "actionCount"
    QString title; // what the Shortcuts app shows, e.g. "Action Count"
    IntentValueType type = IntentValueType::Text;
    bool optional = true;
    Input input = Input::Plain;
    bool imagesOnly = false; // files: only image content is accepted
    QString description;     // empty when it has none
};

// The one-line summary the Shortcuts app shows for an action: `format` names parameters as
// ${key}; the parameters of `tableKeys` are shown below it, in that order.
struct IntentParameterSummary {
    QString format;
    QStringList tableKeys;
};

// Arguments by parameter key; absent optional parameters have no entry.
using IntentArguments = QHash<QString, IntentValue>;

// How a perform ended: a value (or none), or a failure with the message the Shortcuts app
// shows for the failed action.
struct IntentOutcome {
    std::optional<IntentValue> value;
    std::optional<QString> error;

    bool ok() const { return !error.has_value(); }
    static IntentOutcome success(std::optional<IntentValue> value = std::nullopt) { return {std::move(value), {}}; }
    static IntentOutcome failure(const QString& message) { return {{}, message}; }
};

using IntentCompletion = std::function<void(IntentOutcome)>;
// Runs on the main thread and calls the completion exactly once, on the main thread, possibly
// later (after work off the main thread).
using IntentPerform = std::function<void(const IntentArguments&, IntentCompletion)>;

struct IntentDeclaration {
    QString identifier; // the type's name, e.g. "ImportShortcutIntent"
    QString title;
    QList<IntentParameter> parameters;     // in declaration order
    std::optional<IntentValueType> result; // none: the action gives no value
    std::optional<IntentParameterSummary> summary;
    IntentPerform perform;

    const IntentParameter* parameter(const QString& key) const;
    const IntentParameter* parameterTitled(const QString& title) const;
};

// The token an app shortcut's phrase uses for the application's name.
inline const QString applicationNameToken = QStringLiteral("${applicationName}");

// A ready-made shortcut of the application, offered without setting anything up.
struct AppShortcutDeclaration {
    QString intentIdentifier;
    QStringList phrases; // with applicationNameToken where the name goes
    QString shortTitle;
    QString systemImageName; // a symbol name of the catalogue
};

class IntentRegistry : public QObject {
    Q_OBJECT
public:
    // The process's registry, created on first use; lives on the main thread.
    static IntentRegistry& shared();

    explicit IntentRegistry(QObject* parent = nullptr);
    ~IntentRegistry() override;

    // Replaces an intent of the same identifier.
    void registerIntent(IntentDeclaration declaration);
    // Replaces an app shortcut of the same intent.
    void registerAppShortcut(AppShortcutDeclaration shortcut);

    // Thread-safe lookups; copies, since another thread may register meanwhile.
    std::optional<IntentDeclaration> intent(const QString& identifier) const;
    std::optional<IntentDeclaration> intentTitled(const QString& title) const;
    QList<IntentDeclaration> intents() const;
    QList<AppShortcutDeclaration> appShortcuts() const;

    // On the main thread: performs the intent of that title with arguments keyed by parameter
    // title. Fails (through the completion) when there is no such intent, a parameter is
    // unknown or of the wrong type, or a required one is missing.
    void perform(const QString& title, const QHash<QString, IntentValue>& argumentsByTitle,
                 IntentCompletion completion);
    // From any thread but the main one: performs on the main thread and blocks the calling
    // thread until the outcome is there, so calls made one after another run in that order.
    // Gives up with a failure when the application is shutting down or the registry goes away.
    IntentOutcome performAndWait(const QString& title, const QHash<QString, IntentValue>& argumentsByTitle);

    // The summary of `declaration` with the arguments' values in place of ${key} (absent
    // ones are left empty).
    static QString summaryText(const IntentDeclaration& declaration, const IntentArguments& arguments);
    // The text of a value as the Shortcuts app shows it.
    static QString displayText(const IntentValue& value);
    // A phrase with the application's name in place of the token.
    static QString expandedPhrase(const QString& phrase, const QString& applicationName);

    // Checks arguments keyed by title against the declaration and keys them by parameter key.
    static std::variant<IntentArguments, QString> argumentsForPerform(
        const IntentDeclaration& declaration, const QHash<QString, IntentValue>& argumentsByTitle);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
