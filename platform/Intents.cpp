/*
 * Keeps the declared actions and app shortcuts in mutex-guarded lists and runs an action by its
 * title. A call looks up a copy of the declaration, turns the titled arguments into keyed ones,
 * and only then starts the perform, so bad arguments never reach it. A call from another thread is
 * queued to the registry's thread while the caller sleeps on a small shared wait object. That
 * object is also listed in the shared state, so destroying the registry can wake the caller.
 */
#include "platform/Intents.h"
#include "platform/QuotedText.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

IntentValueType typeOf(const IntentValue& value)
{
    // The indexes follow the order of the alternatives in IntentValue: 0 is QString, 1 qint64, 2
    // QDateTime, and the rest IntentFile. Reordering or extending that variant means changing
    // these cases too.
    switch (value.index()) {
    case 0:
        return IntentValueType::Text;
    case 1:
        return IntentValueType::Integer;
    case 2:
        return IntentValueType::Date;
    default:
        return IntentValueType::File;
    }
}

QString typeName(IntentValueType type)
{
    switch (type) {
    case IntentValueType::Text:
        return QStringLiteral("text");
    case IntentValueType::Integer:
        return QStringLiteral("integer");
    case IntentValueType::Date:
        return QStringLiteral("date");
    case IntentValueType::File:
        return QStringLiteral("file");
    }
    return {};
}

// The pointer leads into this declaration's own list, so it lasts only as long as the declaration
// lives and the list is unchanged. Null when no key matches.
const IntentParameter* IntentDeclaration::parameter(const QString& key) const
{
    for (const IntentParameter& p : parameters)
        if (p.key == key)
            return &p;
    return nullptr;
}

const IntentParameter* IntentDeclaration::parameterTitled(const QString& title) const
{
    for (const IntentParameter& p : parameters)
        if (p.title == title)
            return &p;
    return nullptr;
}

namespace {

// One call of performAndWait: filled on the main thread, read by the waiting thread.
struct PendingWait {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<IntentOutcome> outcome;

    void finish(IntentOutcome o)
    {
        {
            std::lock_guard lock(mutex);
            // The first outcome wins. The perform's completion, the registry's destructor and the
            // shutdown check in performAndWait() can each supply one, and a late one must not
            // overwrite what the waiter may be reading.
            if (outcome)
                return;
            outcome = std::move(o);
        }
        ready.notify_all();
    }
};

} // namespace

// One mutex guards all three containers. The state is held by a shared pointer so that a thread
// leaving performAndWait() can tell through a weak one whether it still exists.
struct IntentRegistry::State {
    mutable std::mutex mutex;
    QList<IntentDeclaration> intents;
    QList<AppShortcutDeclaration> appShortcuts;
    std::set<std::shared_ptr<PendingWait>> waits;
};

IntentRegistry& IntentRegistry::shared()
{
    // Never deleted, so no destructor runs for it during static destruction. When first use is on
    // another thread, the new object is moved to the application's thread, since queued calls run
    // where the registry lives.
    static IntentRegistry* registry = [] {
        auto* r = new IntentRegistry();
        if (QCoreApplication* app = QCoreApplication::instance())
            r->moveToThread(app->thread());
        return r;
    }();
    return *registry;
}

IntentRegistry::IntentRegistry(QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
}

IntentRegistry::~IntentRegistry()
{
    // Nobody will answer the calls still waiting: release their threads.
    std::set<std::shared_ptr<PendingWait>> waits;
    {
        std::lock_guard lock(m_state->mutex);
        // Taking the set out under the lock and finishing the waits after it means the state's
        // mutex is never held while a wait's mutex is taken.
        waits.swap(m_state->waits);
    }
    for (const auto& wait : waits)
        wait->finish(IntentOutcome::failure(QStringLiteral("The application quit before the action finished.")));
}

void IntentRegistry::registerIntent(IntentDeclaration declaration)
{
    std::lock_guard lock(m_state->mutex);
    for (IntentDeclaration& existing : m_state->intents) {
        if (existing.identifier == declaration.identifier) {
            // Replaced in place, so the intent keeps its position in the list.
            existing = std::move(declaration);
            return;
        }
    }
    m_state->intents.append(std::move(declaration));
}

void IntentRegistry::registerAppShortcut(AppShortcutDeclaration shortcut)
{
    std::lock_guard lock(m_state->mutex);
    for (AppShortcutDeclaration& existing : m_state->appShortcuts) {
        if (existing.intentIdentifier == shortcut.intentIdentifier) {
            existing = std::move(shortcut);
            return;
        }
    }
    m_state->appShortcuts.append(std::move(shortcut));
}

std::optional<IntentDeclaration> IntentRegistry::intent(const QString& identifier) const
{
    std::lock_guard lock(m_state->mutex);
    for (const IntentDeclaration& d : m_state->intents)
        if (d.identifier == identifier)
            return d;
    return std::nullopt;
}

std::optional<IntentDeclaration> IntentRegistry::intentTitled(const QString& title) const
{
    std::lock_guard lock(m_state->mutex);
    for (const IntentDeclaration& d : m_state->intents)
        if (d.title == title)
            return d;
    return std::nullopt;
}

QList<IntentDeclaration> IntentRegistry::intents() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->intents;
}

QList<AppShortcutDeclaration> IntentRegistry::appShortcuts() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->appShortcuts;
}

// Returns the keyed arguments, or a message text on the first problem found. With a parameter
// titled "Action Count" and keyed "actionCount", an integer 5 under the title comes back as 5
// under the key, while the text "5" is refused: types must match exactly and nothing is converted.
std::variant<IntentArguments, QString> IntentRegistry::argumentsForPerform(
    const IntentDeclaration& declaration, const QHash<QString, IntentValue>& argumentsByTitle)
{
    IntentArguments arguments;
    for (auto it = argumentsByTitle.begin(); it != argumentsByTitle.end(); ++it) {
        const IntentParameter* p = declaration.parameterTitled(it.key());
        if (!p)
            return QStringLiteral("%1 has no parameter %2.").arg(curlyQuoted(declaration.title), curlyQuoted(it.key()));
        if (typeOf(it.value()) != p->type)
            return QStringLiteral("The parameter %1 of %2 is of type %3, not %4.")
                .arg(curlyQuoted(p->title), curlyQuoted(declaration.title), typeName(p->type),
                     typeName(typeOf(it.value())));
        arguments.insert(p->key, it.value());
    }
    // Runs after the titles are translated, because the presence check is by key.
    for (const IntentParameter& p : declaration.parameters)
        if (!p.optional && !arguments.contains(p.key))
            return QStringLiteral("%1 needs a value for %2.").arg(curlyQuoted(declaration.title), curlyQuoted(p.title));
    return arguments;
}

void IntentRegistry::perform(const QString& title, const QHash<QString, IntentValue>& argumentsByTitle,
                             IntentCompletion completion)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const std::optional<IntentDeclaration> declaration = intentTitled(title);
    if (!declaration || !declaration->perform) {
        completion(IntentOutcome::failure(QStringLiteral("The action %1 isn't available.").arg(curlyQuoted(title))));
        return;
    }
    auto checked = argumentsForPerform(*declaration, argumentsByTitle);
    if (auto* message = std::get_if<QString>(&checked)) {
        completion(IntentOutcome::failure(*message));
        return;
    }
    // The completion is called once, whatever the perform does.
    auto called = std::make_shared<bool>(false);
    // The flag is shared because the callback can be copied and can outlive this call; all copies
    // must see the same flag.
    declaration->perform(std::get<IntentArguments>(checked), [called, completion](IntentOutcome outcome) {
        if (*called)
            return;
        *called = true;
        completion(std::move(outcome));
    });
}

IntentOutcome IntentRegistry::performAndWait(const QString& title, const QHash<QString, IntentValue>& argumentsByTitle)
{
    // Blocking this thread would also block the event loop that has to run the queued call, so the
    // wait could not end.
    if (QThread::currentThread() == thread())
        return IntentOutcome::failure(QStringLiteral("Actions can't wait for themselves on the main thread."));
    auto wait = std::make_shared<PendingWait>();
    {
        std::lock_guard lock(m_state->mutex);
        // Listed before the call is posted, so the destructor can find the wait from then on.
        m_state->waits.insert(wait);
    }
    // The posted call is dropped when the registry is destroyed first; its destructor then
    // releases the wait.
    std::weak_ptr<State> state = m_state;
    QMetaObject::invokeMethod(
        this,
        [this, wait, title, argumentsByTitle] {
            perform(title, argumentsByTitle, [wait](IntentOutcome outcome) { wait->finish(std::move(outcome)); });
        },
        Qt::QueuedConnection);

    std::unique_lock lock(wait->mutex);
    while (!wait->outcome) {
        // Wakes at once when an outcome arrives; the 200 ms limit only sets how often shutdown is
        // checked.
        if (wait->ready.wait_for(lock, std::chrono::milliseconds(200), [&] { return wait->outcome.has_value(); }))
            break;
        // Nobody runs the main thread's events any more.
        if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
            // Set directly because this thread already holds the mutex that finish() would lock.
            wait->outcome = IntentOutcome::failure(QStringLiteral("The application quit before the action finished."));
            break;
        }
    }
    IntentOutcome outcome = *wait->outcome;
    lock.unlock();
    // The registry may be gone by now, so its members are not touched. If its destructor has
    // already emptied the set, there is nothing left to erase.
    if (auto s = state.lock()) {
        std::lock_guard stateLock(s->mutex);
        s->waits.erase(wait);
    }
    return outcome;
}

QString IntentRegistry::displayText(const IntentValue& value)
{
    switch (typeOf(value)) {
    case IntentValueType::Text:
        return std::get<QString>(value);
    case IntentValueType::Integer:
        return QString::number(std::get<qint64>(value));
    case IntentValueType::Date:
        return std::get<QDateTime>(value).toString(Qt::ISODate);
    case IntentValueType::File:
        return std::get<IntentFile>(value).path;
    }
    return {};
}

// With the format "Add ${actionCount} actions", a value of 3 gives "Add 3 actions"; without a
// value the token vanishes but the spaces around it stay. Tokens that name no declared parameter
// are left as they are.
QString IntentRegistry::summaryText(const IntentDeclaration& declaration, const IntentArguments& arguments)
{
    if (!declaration.summary)
        return declaration.title;
    QString text = declaration.summary->format;
    for (const IntentParameter& p : declaration.parameters) {
        const QString token = QStringLiteral("${") + p.key + QLatin1Char('}');
        auto it = arguments.constFind(p.key);
        text.replace(token, it == arguments.constEnd() ? QString() : displayText(*it));
    }
    return text;
}

QString IntentRegistry::expandedPhrase(const QString& phrase, const QString& applicationName)
{
    // Works on a copy, since replace() changes the string it is called on.
    QString text = phrase;
    return text.replace(applicationNameToken, applicationName);
}
