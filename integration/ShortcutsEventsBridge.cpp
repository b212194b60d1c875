/*
 * Builds AppleScript texts, runs them through a ScriptHost on one dedicated thread, and turns each
 * reply or error into a BridgeResult. A call wraps its completion in a ReplyRelay that belongs to
 * the calling thread, and hands BridgeQueue a job that runs the script and posts the answer back
 * to that relay. Each job owns what it needs (host, relay, quitting flag) through copies rather
 * than through the bridge, because a job or its answer can outlast the bridge object. The quitting
 * flag and m_alive are the two signals that later callbacks consult. Script builders and reply
 * parsers are static and use no bridge state.
 */
#include "integration/ShortcutsEventsBridge.h"

#include "integration/LibraryMerge.h"
#include "model/ColorHex.h"
#include "platform/ShortcutFolders.h"
#include "platform/ShortcutsEventsScripts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QtEndian>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {
const QString applicationIdentifier = QStringLiteral("org.pavorin.Pavorin");
// Looked up when needed, so a translation installed after start-up applies.
QString unknownErrorMessage() { return QCoreApplication::translate("BridgeError", "Unknown AppleScript error"); }

// Lives on the caller's thread until the script's answer has been handed over there; it
// holds the completion and the guard on the caller's context.
template <class T>
class ReplyRelay : public QObject {
public:
    using Completion = std::function<void(BridgeResult<T>)>;
    ReplyRelay(QObject* context, Completion completion)
        : m_context(context)
        , m_guarded(context != nullptr)
        , m_completion(std::move(completion))
    {
    }

    // Runs on the relay's own thread. The context is checked at this moment, not when the script
    // was queued, so a context destroyed while the script ran silences its completion.
    void deliver(BridgeResult<T> result)
    {
        // A null QPointer alone can't tell "no context was given" from "the context has died".
        // m_guarded keeps the difference: without a context the completion is still called.
        if (m_guarded && !m_context)
            return;
        if (m_completion)
            m_completion(std::move(result));
    }

private:
    QPointer<QObject> m_context;
    bool m_guarded;
    Completion m_completion;
};

// Gives the slot itself by reference, so shared() can fill it, setShared() can replace its bridge
// and shutDownShared() can empty it. It holds null until one of the first two puts a bridge in.
std::unique_ptr<ShortcutsEventsBridge>& sharedBridge()
{
    static std::unique_ptr<ShortcutsEventsBridge> bridge;
    return bridge;
}
} // namespace

// One dedicated thread that runs jobs one at a time in the order they were handed in.
class BridgeQueue {
public:
    // One of the two functions must be called for a job that owns a relay, since both end by
    // deleting it.
    struct Job {
        std::function<void()> run;  // on the queue thread
        std::function<void()> drop; // instead of run, when the queue goes away first
    };

    explicit BridgeQueue(const QString& label)
    {
        m_thread.reset(QThread::create([this] { loop(); }));
        m_thread->setObjectName(label);
        // Started in the constructor's body, when the mutex, the condition and the flag declared
        // after m_thread already exist; loop() uses them at once.
        m_thread->start(QThread::HighPriority);
    }

    // The thread has to end before the members go, because loop() still reads them. After an
    // earlier stop() this finds no jobs left and only waits for the thread.
    ~BridgeQueue() { stop(QDeadlineTimer::Forever, {}); }

    // Drops the jobs still waiting, calls `cancel` for the one that runs and waits for it until
    // `deadline`. Gives whether the thread has ended; when not, the queue must outlive it.
    bool stop(QDeadlineTimer deadline, const std::function<void()>& cancel)
    {
        // The waiting jobs are moved out under the lock but dropped after it is released, so their
        // drop functions never run with the mutex held.
        std::deque<Job> dropped;
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex that loop() holds while testing it. Otherwise the change could
            // fall between the test and the sleep, and the wake-up would be missed.
            m_stopping = true;
            dropped.swap(m_jobs);
        }
        m_wake.notify_all();
        // Comes after the flag is set, so that when the cancelled script returns, loop() ends
        // instead of starting another job.
        if (cancel)
            cancel();
        for (auto& job : dropped)
            if (job.drop)
                job.drop();
        return m_thread->wait(deadline);
    }

    void async(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void loop()
    {
        for (;;) {
            // Declared inside the loop, so a finished job and everything it captured are released
            // before the thread sleeps again.
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                // Tested before the jobs are looked at: stopping wins even when work is waiting.
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs without the lock, so async() and stop() can get in while a script is busy.
            job.run();
        }
    }

    // Work passes between threads only through m_jobs and m_stopping, and both are touched only
    // with m_mutex held.
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
};

// --- BridgeError ---

BridgeError BridgeError::script(int number, const QString& message)
{
    return BridgeError{Kind::Script, number, message};
}

BridgeError BridgeError::unexpectedReply()
{
    return BridgeError{Kind::UnexpectedReply, 0, {}};
}

std::optional<QString> BridgeError::errorDescription() const
{
    // Has to come before the switch: an unexpected reply carries number 0 and no message, which
    // the default case would show as " (0)".
    if (kind == Kind::UnexpectedReply)
        return QCoreApplication::translate("BridgeError", "Shortcuts returned a reply Pavorin didn't understand.");
    switch (number) {
    case ShortcutsEventsBridge::sandboxRefusedError:
        return QCoreApplication::translate("BridgeError", "Shortcuts doesn't allow this from a sandboxed app.");
    case ShortcutsEventsBridge::notPermittedError:
        return QCoreApplication::translate("BridgeError", "Pavorin isn't allowed to control Shortcuts. Enable it under System Settings "
                                                          "\u203A Privacy & Security \u203A Automation.");
    case ShortcutsEventsBridge::targetUnavailableError:
        return QCoreApplication::translate("BridgeError", "Shortcuts Events isn't available on this Mac.");
    default:
        // Other numbers are shown after the host's message, for example "Can't get shortcut
        // (-1728)".
        return message + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
    }
}

QString BridgeError::description() const
{
    return errorDescription().value_or(QString());
}

// --- The bridge ---

const QString& ShortcutsEventsBridge::iconScriptPrefix = ShortcutsEventsScripts::iconPrefix();
const QString& ShortcutsEventsBridge::runByIdentifierScriptPrefix = ShortcutsEventsScripts::runByIdentifierPrefix();
const QString& ShortcutsEventsBridge::runByNameScriptPrefix = ShortcutsEventsScripts::runByNamePrefix();

ShortcutsEventsBridge& ShortcutsEventsBridge::shared()
{
    // The test and the creation take no lock, so calls have to come from one thread.
    auto& bridge = sharedBridge();
    if (!bridge)
        bridge = std::make_unique<ShortcutsEventsBridge>(defaultScriptHost());
    return *bridge;
}

void ShortcutsEventsBridge::setShared(std::unique_ptr<ShortcutsEventsBridge> bridge)
{
    // The replaced bridge is destroyed here, which blocks until its running script has ended.
    sharedBridge() = std::move(bridge);
}

// queueLabel() is called while the members are still being set up; it may use only the constant
// above, no member.
ShortcutsEventsBridge::ShortcutsEventsBridge(std::shared_ptr<ScriptHost> host)
    : m_host(std::move(host))
    , m_queue(std::make_unique<BridgeQueue>(queueLabel()))
{
}

// Defined here because BridgeQueue is incomplete in the header. Members go in reverse order:
// m_alive expires first, then m_queue waits for its running script, and m_host goes last. The
// answer of that script may still be delivered afterwards, but run() sees the expired m_alive and
// does not retry.
ShortcutsEventsBridge::~ShortcutsEventsBridge() = default;

std::unique_ptr<ShortcutsEventsBridge> ShortcutsEventsBridge::shutDownShared(std::chrono::milliseconds grace)
{
    // Moving the bridge out empties the slot. The quitting flag is set before the queue is
    // stopped, so an answer that arrives during the wait is discarded too.
    std::unique_ptr<ShortcutsEventsBridge> bridge = std::move(sharedBridge());
    if (!bridge)
        return nullptr;
    *bridge->m_quitting = true;
    // The cancel function holds its own share of the host and doesn't go through the bridge.
    const std::shared_ptr<ScriptHost> host = bridge->m_host;
    if (bridge->m_queue->stop(QDeadlineTimer(grace), [host] { host->cancelRunning(); }))
        return nullptr; // nothing runs any more: the bridge goes here
    // The script outlasted the grace period. Destroying the bridge now would wait for it without
    // limit, so ownership goes to the caller.
    return bridge;
}

QString ShortcutsEventsBridge::queueLabel() const
{
    return applicationIdentifier + QStringLiteral(".shortcuts-events");
}

void ShortcutsEventsBridge::execute(const QString& source, QObject* context, ExecuteCompletion completion)
{
    // The reply is passed on unread; callers of execute() parse it in their completion, on the
    // calling thread.
    executeThen<EventDescriptor>(source, context, [](const EventDescriptor& reply) { return BridgeResult(reply); },
                                 std::move(completion));
}

// The template can live outside the header because it is private and used only by execute() and
// fetchLibrary().
template <class T>
void ShortcutsEventsBridge::executeThen(const QString& source, QObject* context,
                                        std::function<BridgeResult<T>(const EventDescriptor&)> readReply,
                                        std::function<void(BridgeResult<T>)> completion)
{
    // Created on the calling thread, which decides where the queued call below arrives; that
    // thread needs a running event loop. The relay has no parent: either the posted answer or the
    // job's drop function deletes it.
    auto* relay = new ReplyRelay<T>(context, std::move(completion));
    std::shared_ptr<ScriptHost> host = m_host;
    BridgeQueue::Job job;
    job.run = [host, source, relay, quitting = m_quitting, readReply = std::move(readReply)] {
        const ScriptHostResult answer = host->execute(source);
        // Optional because BridgeResult has no empty state to start from; each status below fills
        // it before it is moved into the posted call.
        std::optional<BridgeResult<T>> result;
        switch (answer.status) {
        case ScriptHostResult::Status::NotAScript:
            result.emplace(BridgeError::unexpectedReply());
            break;
        case ScriptHostResult::Status::Error:
            result.emplace(errorFromInfo(answer.errorInfo));
            break;
        case ScriptHostResult::Status::Reply:
            result.emplace(readReply(answer.reply));
            break;
        }
        QMetaObject::invokeMethod(
            relay,
            [relay, quitting, result = std::move(*result)]() mutable {
                // Read at delivery rather than when the script ends, so answers already posted
                // when quitting begins are discarded as well.
                if (!*quitting)
                    relay->deliver(std::move(result));
                delete relay;
            },
            Qt::QueuedConnection);
    };
    // Drop runs on the thread that stops the queue. When that isn't the relay's thread, deletion
    // is left to the relay's event loop, so the completion and its captures are destroyed where
    // they were created.
    job.drop = [relay] {
        if (relay->thread() == QThread::currentThread())
            delete relay;
        else
            relay->deleteLater();
    };
    m_queue->async(std::move(job));
}

BridgeError ShortcutsEventsBridge::errorFromInfo(const QVariantMap& errorInfo)
{
    int number = 0;
    const QVariant n = errorInfo.value(QString(ScriptHost::errorNumberKey));
    // Only integer types count. QVariant would also convert text or a floating-point value, but
    // such an entry is treated as absent and leaves the number at 0.
    switch (n.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        bool ok = false;
        const qlonglong value = n.toLongLong(&ok);
        // A plain narrowing could turn a large value into a meaningful error: 4294965553 would
        // become -1743 and be reported as missing permission. Out of range therefore stays 0.
        if (ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            number = int(value);
        break;
    }
    default:
        break;
    }
    const QVariant m = errorInfo.value(QString(ScriptHost::errorMessageKey));
    const QString message = m.typeId() == QMetaType::QString ? m.toString() : unknownErrorMessage();
    return BridgeError::script(number, message);
}

void ShortcutsEventsBridge::fetchLibrary(QObject* context, std::function<void(LibraryResult)> completion)
{
    // Parsed on the queue: a large library's reply takes a while, and parsing needs no record.
    executeThen<QList<ShortcutSnapshot>>(libraryScript(), context, &parseLibrary, std::move(completion));
}

void ShortcutsEventsBridge::iconData(const QString& shortcutID, QObject* context, std::function<void(IconResult)> completion)
{
    execute(iconScript(shortcutID), context, [completion = std::move(completion)](BridgeResult<EventDescriptor> reply) {
        if (!reply)
            return completion(reply.error());
        // A reply without an image is a success that holds nothing, not a BridgeError.
        completion(iconDataFromReply(reply.value()));
    });
}

void ShortcutsEventsBridge::run(const QString& identifier, const QString& name, const std::optional<QString>& input,
                                QObject* context, std::function<void(RunResult)> completion)
{
    const QString clause = inputClause(input);
    // Captures the completion by copy and is itself copied into the retry below, because either
    // the first answer or the second one may end up calling it.
    auto finish = [completion](BridgeResult<EventDescriptor> reply) {
        if (!reply)
            return completion(reply.error());
        completion(outputText(reply.value()));
    };
    // Without a real identifier the name is the only handle, so this path has no second attempt.
    if (identifier.isEmpty() || isPlaceholderIdentifier(identifier)) {
        execute(runByNameScript(name, clause), context, std::move(finish));
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    // Runs on the calling thread. `this` may be used only after the m_alive test, which is why
    // that test stands before the retry. The retry joins the end of the queue, behind scripts
    // handed in meanwhile, and reports straight to `finish`, so a second refusal reaches the
    // caller as an error.
    execute(runByIdentifierScript(identifier, clause), context,
            [this, alive, name, clause, context, finish](BridgeResult<EventDescriptor> reply) {
                // One retry by name, and only for the sandbox's refusal of identifiers.
                if (!reply && reply.error().isScript(sandboxRefusedError) && !alive.expired()) {
                    execute(runByNameScript(name, clause), context, finish);
                    return;
                }
                finish(std::move(reply));
            });
}

void ShortcutsEventsBridge::runNamed(const QString& name, QObject* context, std::function<void(RunResult)> completion)
{
    execute(runByNameScript(name, QString()), context, [completion = std::move(completion)](BridgeResult<EventDescriptor> reply) {
        if (!reply)
            return completion(reply.error());
        completion(outputText(reply.value()));
    });
}

// --- Script texts ---

QString ShortcutsEventsBridge::quoted(const QString& text)
{
    QString escaped = text;
    // Backslashes go first; the other way round, those added before quotation marks would be
    // doubled and the literal would end early. The text a"b becomes "a\"b" with its outer quotes.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString ShortcutsEventsBridge::inputClause(const std::optional<QString>& input)
{
    if (!input || input->isEmpty())
        return {};
    return ShortcutsEventsScripts::inputKeyword() + quoted(*input);
}

const QString& ShortcutsEventsBridge::libraryScript()
{
    return ShortcutsEventsScripts::library();
}

QString ShortcutsEventsBridge::iconScript(const QString& identifier)
{
    return iconScriptPrefix + quoted(identifier);
}

QString ShortcutsEventsBridge::runByIdentifierScript(const QString& identifier, const QString& inputClause)
{
    return runByIdentifierScriptPrefix + quoted(identifier) + inputClause;
}

QString ShortcutsEventsBridge::runByNameScript(const QString& name, const QString& inputClause)
{
    return runByNameScriptPrefix + quoted(name) + inputClause;
}

// --- Reply parsers ---

ShortcutsEventsBridge::LibraryResult ShortcutsEventsBridge::parseLibrary(const EventDescriptor& reply)
{
    // The reply is eight parallel lists: six with one entry per shortcut, then the folder names
    // and each folder's members. A wrong count or a missing list fails the whole reply, while gaps
    // inside a list cost only the entry or field concerned.
    if (reply.numberOfItems() != 8)
        return BridgeError::unexpectedReply();
    std::optional<EventDescriptor> lists[8];
    for (int i = 0; i < 8; ++i) {
        // Descriptor positions start at 1, array positions at 0.
        lists[i] = reply.descriptorAtIndex(i + 1);
        if (!lists[i])
            return BridgeError::unexpectedReply();
    }
    const EventDescriptor& names = *lists[0];
    const EventDescriptor& ids = *lists[1];
    const EventDescriptor& subtitles = *lists[2];
    const EventDescriptor& colors = *lists[3];
    const EventDescriptor& inputs = *lists[4];
    const EventDescriptor& counts = *lists[5];
    const EventDescriptor& folderNames = *lists[6];
    const EventDescriptor& memberships = *lists[7];

    const int count = names.numberOfItems();
    QList<ListedFolder> folders;
    const int folderCount = folderNames.numberOfItems();
    folders.reserve(folderCount);
    for (int f = 1; f <= folderCount; ++f) {
        // Folder f's members stand at the same position as its name. A folder without a member
        // entry is skipped; one without a readable name is kept with an empty name.
        const auto members = memberships.descriptorAtIndex(f);
        if (!members)
            continue;
        ListedFolder& folder = folders.emplace_back();
        if (auto item = folderNames.descriptorAtIndex(f))
            folder.name = item->stringValue().value_or(QString());
        const int memberCount = members->numberOfItems();
        for (int j = 1; j <= memberCount; ++j) {
            const auto member = members->descriptorAtIndex(j);
            if (!member)
                continue;
            if (auto id = member->stringValue())
                folder.shortcutIDs.append(*id);
        }
    }
    // Turns folder-to-members into identifier-to-folder, so each shortcut below needs one lookup
    // instead of a search through the folders.
    const QHash<QString, QString> folderOf = folderOfEachShortcut(folders);

    QList<ShortcutSnapshot> snapshots;
    snapshots.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const auto idItem = ids.descriptorAtIndex(i);
        std::optional<QString> identifier = idItem ? idItem->stringValue() : std::nullopt;
        // Identifier and name are required. A row without either is left out, and later rows still
        // match up because every list is read by position i, not by how many were kept.
        if (!identifier)
            continue;
        const auto nameItem = names.descriptorAtIndex(i);
        std::optional<QString> name = nameItem ? nameItem->stringValue() : std::nullopt;
        if (!name)
            continue;
        ShortcutSnapshot s;
        s.identifier = *identifier;
        s.name = *name;
        if (auto subtitle = subtitles.descriptorAtIndex(i))
            s.subtitle = subtitle->stringValue().value_or(QString());
        s.colorHex = colorHex(colors.descriptorAtIndex(i));
        if (auto accepts = inputs.descriptorAtIndex(i))
            s.acceptsInput = accepts->booleanValue();
        if (auto actions = counts.descriptorAtIndex(i))
            s.actionCount = actions->int32Value();
        // An identifier that is in no folder gives an empty folder name.
        s.folderName = folderOf.value(s.identifier);
        snapshots.append(std::move(s));
    }
    return snapshots;
}

QString ShortcutsEventsBridge::colorHex(const std::optional<EventDescriptor>& color)
{
    if (!color)
        return {};
    // Components arrive on a scale of 0 to 65535. A component missing from a three-item list stays
    // 0 rather than voiding the colour.
    double components[3] = {0, 0, 0};
    if (color->numberOfItems() == 3) {
        for (int i = 0; i < 3; ++i)
            if (auto item = color->descriptorAtIndex(i + 1))
                components[i] = item->int32Value();
    } else {
        // Otherwise the colour must be six raw bytes: three unsigned 16-bit numbers, high byte
        // first. The bytes 80 00 give 32768, which is about 0.5 and ends as 80 in the hex text.
        const QByteArray bytes = color->data();
        if (bytes.size() != 6)
            return {};
        for (int i = 0; i < 3; ++i)
            components[i] = qFromBigEndian<quint16>(bytes.constData() + 2 * i);
    }
    for (double& c : components) {
        c /= 65535.0;
        if (c <= 0)
            c = 0;
        else if (c > 1)
            c = 1;
    }
    return hexString(components[0], components[1], components[2]);
}

std::optional<QByteArray> ShortcutsEventsBridge::iconDataFromReply(const EventDescriptor& reply)
{
    // The reply's own bytes are preferred as they are; conversion to TIFF is tried only when there
    // are none.
    QByteArray bytes = reply.data();
    if (!bytes.isEmpty())
        return bytes;
    const auto tiff = reply.coerceToDescriptorType(DescriptorTypes::tiff);
    if (!tiff)
        return std::nullopt;
    bytes = tiff->data();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QString> ShortcutsEventsBridge::outputText(const EventDescriptor& reply)
{
    if (reply.descriptorType() == DescriptorTypes::null)
        return std::nullopt;
    const int count = reply.numberOfItems();
    // Lists are flattened by recursion, one line for each text found: "a", null and a nested list
    // of "b" and "c" give a, b and c on three lines. Items without text leave no blank line. An
    // empty list falls through to the plain text test.
    if (reply.descriptorType() == DescriptorTypes::list && count >= 1) {
        QStringList texts;
        for (int i = 1; i <= count; ++i) {
            const auto item = reply.descriptorAtIndex(i);
            if (!item)
                continue;
            if (auto text = outputText(*item))
                texts.append(*text);
        }
        if (texts.isEmpty())
            return std::nullopt;
        return texts.join(QLatin1Char('\n'));
    }
    // Empty text counts as no output, so the reply still gets its chance as a file URL.
    if (auto text = reply.stringValue(); text && !text->isEmpty())
        return text;
    if (auto url = reply.fileURLValue())
        return url->isLocalFile() ? url->toLocalFile() : url->path();
    return std::nullopt;
}
