/*
 * Answers a script by matching its text, loading the JSON library and turning the matching entry
 * into a descriptor or an error. execute() drives this: it recognises the script, takes a snapshot
 * from library(), applies the refusals the library asks for, then hands over to libraryReply(),
 * iconReply() or runShortcut(). m_mutex guards the cached library, the cancel count and the two
 * record lists. It is not recursive, so it must be released before library() or a workflow handler
 * is called. installWorkflow() rewrites the file and drops the cache, which makes the next
 * library() call read the new contents.
 */
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include "platform/ImageDecoder.h"
#include "platform/ShortcutsEventsScripts.h"
#include "platform/QuotedText.h"
#include "platform/shortcutsapp/ShortcutsAppFolder.h"
#include "platform/shortcutsapp/TiffWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {


// A function-local static is built on first use, so handlers can be registered even while other
// files' globals are still being constructed.
std::mutex& handlersMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, StandInWorkflows::Handler>& handlers()
{
    static QHash<QString, StandInWorkflows::Handler> table;
    return table;
}

// The library may give an error as a bare number; its message is then empty and the fallback is
// used.
ScriptHostResult errorResult(const StandInError& error, const QString& fallbackMessage)
{
    return ScriptHostResult::ofError(error.number, error.message.isEmpty() ? fallbackMessage : error.message);
}

QString standardMessage(int number)
{
    switch (number) {
    case -600:
        return QStringLiteral("Shortcuts Events got an error: Application isn't running.");
    case -1743:
        return QStringLiteral("Not authorized to send Apple events to Shortcuts Events.");
    case -10004:
        return QStringLiteral("Shortcuts Events got an error: A privilege violation occurred.");
    case -1728:
        return QStringLiteral("Shortcuts Events got an error: Can't get the object.");
    default:
        return QStringLiteral("Shortcuts Events got an error.");
    }
}

ScriptHostResult syntaxErrorResult()
{
    return ScriptHostResult::ofError(StandInShortcutsApp::syntaxError,
                                     QStringLiteral("Shortcuts Events doesn't understand this script."));
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative number.
qint32 clampToInt32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// An empty list gives null. [65535, 32768, 0] gives an RGB colour, while [70000, 0, 0] or a list
// of two gives a list of integers, clamped to 32 bits. The range check must come before the casts
// to quint16, which would turn 70000 into 4464.
EventDescriptor colorDescriptor(const QList<qint64>& color)
{
    if (color.isEmpty())
        return EventDescriptor::null();
    const bool inRange = color.size() == 3
        && std::all_of(color.begin(), color.end(), [](qint64 c) { return c >= 0 && c <= 65535; });
    if (inRange)
        return EventDescriptor::rgbColor(quint16(color[0]), quint16(color[1]), quint16(color[2]));
    QList<EventDescriptor> items;
    for (qint64 c : color)
        items.append(EventDescriptor::int32(clampToInt32(c)));
    return EventDescriptor::list(items);
}

} // namespace

// A second registration under the same name replaces the first.
void StandInWorkflows::registerHandler(const QString& handlerName, Handler handler)
{
    std::lock_guard lock(handlersMutex());
    if (handler)
        handlers().insert(handlerName, std::move(handler));
    else
        handlers().remove(handlerName);
}

// Returns a copy, so the caller runs the handler after the lock is gone and the handler may itself
// register or remove handlers. An unknown name gives an empty function, which callers must test
// before calling.
StandInWorkflows::Handler StandInWorkflows::handler(const QString& handlerName)
{
    std::lock_guard lock(handlersMutex());
    return handlers().value(handlerName);
}

// Scans one character at a time and writes *pos only on success, so a caller that gets nothing
// still has its old position. For the text "a\"b" followed by more, starting at 0, the value is
// a"b and *pos becomes 6, just after the closing quotation mark.
std::optional<QString> readAppleScriptStringLiteral(const QString& text, qsizetype* pos)
{
    qsizetype i = *pos;
    if (i >= text.size() || text[i] != QLatin1Char('"'))
        return std::nullopt;
    ++i;
    QString value;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            *pos = i + 1;
            return value;
        }
        if (c == QLatin1Char('\\')) {
            // A backslash as the last character has nothing to escape, and the literal cannot be
            // closed any more.
            if (i + 1 >= text.size())
                return std::nullopt;
            // An escape outside the five known ones makes the whole literal unreadable instead of
            // being passed through.
            const QChar e = text[i + 1];
            if (e == QLatin1Char('\\') || e == QLatin1Char('"'))
                value += e;
            else if (e == QLatin1Char('n'))
                value += QLatin1Char('\n');
            else if (e == QLatin1Char('r'))
                value += QLatin1Char('\r');
            else if (e == QLatin1Char('t'))
                value += QLatin1Char('\t');
            else
                return std::nullopt;
            i += 2;
            continue;
        }
        value += c;
        ++i;
    }
    return std::nullopt; // unterminated
}

// The path is made absolute once, so a later change of the working directory does not move the
// library.
StandInShortcutsApp::StandInShortcutsApp(const QString& folder)
    : m_folder(QDir(folder).absolutePath())
{
}

// The folder is looked up on the first call and kept for the life of the process. Initialisation
// of the static is thread-safe, so concurrent first calls get the same object.
std::shared_ptr<StandInShortcutsApp> StandInShortcutsApp::shared()
{
    static std::shared_ptr<StandInShortcutsApp> app = std::make_shared<StandInShortcutsApp>(standInShortcutsFolder());
    return app;
}

// Hands out the same object as shared(), so scripts run through the host show up in its runs() and
// see workflows installed through it.
std::shared_ptr<ScriptHost> defaultScriptHost()
{
    return StandInShortcutsApp::shared();
}

QString StandInShortcutsApp::libraryFile() const
{
    return m_folder + QStringLiteral("/library.json");
}

bool StandInShortcutsApp::Loaded::stampIsConclusive(const FileStamp& now) const
{
    // Generous: some file systems keep times to the second or two.
    constexpr qint64 clockResolutionNs = qint64(3) * 1000 * 1000 * 1000;
    // With a file changed at second 10, a read at second 12 is not conclusive (10 is not below 9),
    // but a read at second 14 is (10 is below 11). The later of the two times counts.
    return now == stamp && std::max(stamp.modifiedNs, stamp.changedNs) < readAtNs - clockResolutionNs;
}

// Has three ways to answer: the cached library when the stamp settles it, the cached library when
// the contents hash the same, or a fresh parse. Must be called without m_mutex held, since it
// locks it itself. On failure it returns null with *error filled in and leaves the cache as it
// was.
std::shared_ptr<const StandInLibrary> StandInShortcutsApp::library(StandInError* error)
{
    // A missing folder plays the part of an application that isn't running; a missing library file
    // inside an existing folder is reported as a damaged library instead.
    if (!QFileInfo(m_folder).isDir()) {
        *error = {notRunningError, standardMessage(notRunningError)};
        return nullptr;
    }
    auto damaged = [&](const QString& reason) {
        *error = {damagedLibraryError, QStringLiteral("Shortcuts couldn't read its library: ") + reason + QLatin1Char('.')};
        return nullptr;
    };
    // Without a stamp there is no early error here: the read below fails on its own and supplies
    // the reason.
    if (const std::optional<FileStamp> stamp = regularFileStampInside(m_folder, libraryFile())) {
        std::lock_guard lock(m_mutex);
        if (m_library && m_loaded.stampIsConclusive(*stamp))
            return m_library;
    }
    // Read and parse outside the lock: a large library takes a while, and openURL() may be
    // waiting on the main thread.
    const qint64 readAtNs = QDateTime::currentMSecsSinceEpoch() * 1000 * 1000;
    const RegularFileRead read = readRegularFileInside(m_folder, libraryFile(), StandInLibrary::maximumFileSize);
    if (!read.ok())
        return damaged(QStringLiteral("the library file cannot be read, ") + read.reason);
    const QByteArray digest = QCryptographicHash::hash(read.bytes, QCryptographicHash::Sha1);
    {
        std::lock_guard lock(m_mutex);
        // Same contents, so the parse is skipped. The stamp and read time are still renewed;
        // otherwise a file that was merely touched, or first read too soon after a change, would
        // be read and hashed again at each call.
        if (m_library && digest == m_loaded.digest) {
            m_loaded = {read.stamp, digest, readAtNs};
            return m_library;
        }
    }
    QString reason;
    auto parsed = StandInLibrary::parse(read.bytes, m_folder, &reason);
    if (!parsed)
        return damaged(reason);
    // The library is const and shared: a thread still answering from an older one keeps it alive
    // after m_library moves on, and so do pointers into it.
    auto loaded = std::make_shared<const StandInLibrary>(std::move(*parsed));
    std::lock_guard lock(m_mutex);
    m_library = loaded;
    m_loaded = {read.stamp, digest, readAtNs};
    return loaded;
}

// Recognition is by exact text, built from the same prefixes the sender uses, so an extra space or
// a trailing line break is enough for a syntax error.
ScriptHostResult StandInShortcutsApp::execute(const QString& source)
{
    enum class Kind { Library, Icon, RunByID, RunByName };
    Kind kind;
    QString target;
    std::optional<QString> input;

    // Recognise the script before looking at the library: a script the target cannot read
    // fails the same way whatever the library holds.
    auto readTail = [&](const QString& prefix, bool allowInput) {
        // Parses what follows the prefix: one string literal, then, where allowed, the input
        // keyword and a second literal. The position must end exactly at the end of the source, so
        // trailing text is refused.
        qsizetype pos = prefix.size();
        auto value = readAppleScriptStringLiteral(source, &pos);
        if (!value)
            return false;
        target = *value;
        const QString& inputKeyword = ShortcutsEventsScripts::inputKeyword();
        if (allowInput && QStringView(source).sliced(pos).startsWith(inputKeyword)) {
            pos += inputKeyword.size();
            input = readAppleScriptStringLiteral(source, &pos);
            if (!input)
                return false;
        }
        return pos == source.size();
    };
    // Taken before the library is loaded, so a cancellation that arrives during a slow load still
    // ends this run. Reading it in runShortcut() would miss that one.
    quint64 generation;
    {
        std::lock_guard lock(m_mutex);
        generation = m_cancelGeneration;
    }
    const QString& iconPrefix = ShortcutsEventsScripts::iconPrefix();
    const QString& runByIDPrefix = ShortcutsEventsScripts::runByIdentifierPrefix();
    const QString& runByNamePrefix = ShortcutsEventsScripts::runByNamePrefix();
    if (source == ShortcutsEventsScripts::library())
        kind = Kind::Library;
    else if (source.startsWith(iconPrefix) && readTail(iconPrefix, false))
        kind = Kind::Icon;
    else if (source.startsWith(runByIDPrefix) && readTail(runByIDPrefix, true))
        kind = Kind::RunByID;
    else if (source.startsWith(runByNamePrefix) && !source.startsWith(runByIDPrefix) && readTail(runByNamePrefix, true))
        kind = Kind::RunByName;
    else
        return syntaxErrorResult();

    StandInError loadError;
    const auto lib = library(&loadError);
    if (!lib)
        return errorResult(loadError, standardMessage(loadError.number));

    // Indexed by Kind, so the order must match the enumerators.
    static const QString switchNames[] = {QStringLiteral("library"), QStringLiteral("icon"), QStringLiteral("runById"),
                                          QStringLiteral("runByName")};
    // "all" is looked up first and wins over the entry for the particular script. This comes
    // before the shortcut is looked up, so a refused run leaves no record.
    for (const QString& key : {QStringLiteral("all"), switchNames[int(kind)]}) {
        auto it = lib->errors.constFind(key);
        if (it != lib->errors.constEnd())
            return errorResult(*it, standardMessage(it->number));
    }

    switch (kind) {
    case Kind::Library:
        return libraryReply(*lib);
    case Kind::Icon:
        return iconReply(*lib, target);
    case Kind::RunByID:
        if (const StandInShortcut* s = lib->findByID(target))
            return runShortcut(*s, input, generation);
        return ScriptHostResult::ofError(
            noSuchObjectError, QStringLiteral("Shortcuts Events got an error: Can't get shortcut id \"%1\".").arg(target));
    case Kind::RunByName:
        if (const StandInShortcut* s = lib->findByName(target))
            return runShortcut(*s, input, generation);
        return ScriptHostResult::ofError(
            noSuchObjectError, QStringLiteral("Shortcuts Events got an error: Can't get shortcut \"%1\".").arg(target));
    }
    return syntaxErrorResult();
}

// Builds eight lists. The first six are parallel: item i of each belongs to shortcut i, which is
// why a missing subtitle or colour is sent as null and not left out. The last two pair folder
// names with their members' identifiers in the same way.
ScriptHostResult StandInShortcutsApp::libraryReply(const StandInLibrary& library) const
{
    const qsizetype n = library.shortcuts.size();
    QList<EventDescriptor> names, ids, subtitles, colors, inputs, counts;
    for (auto* list : {&names, &ids, &subtitles, &colors, &inputs, &counts})
        list->reserve(n);
    for (const StandInShortcut& s : library.shortcuts) {
        names.append(EventDescriptor::text(s.name));
        ids.append(EventDescriptor::text(s.identifier));
        subtitles.append(s.subtitle ? EventDescriptor::text(*s.subtitle) : EventDescriptor::null());
        colors.append(colorDescriptor(s.color));
        inputs.append(EventDescriptor::boolean(s.acceptsInput));
        counts.append(EventDescriptor::int32(clampToInt32(s.actionCount)));
    }
    QList<EventDescriptor> folderNames, memberships;
    for (const StandInFolder& f : library.folders) {
        folderNames.append(EventDescriptor::text(f.name));
        QList<EventDescriptor> members;
        for (const QString& id : f.shortcutIDs)
            members.append(EventDescriptor::text(id));
        memberships.append(EventDescriptor::list(members));
    }
    return ScriptHostResult::ofReply(EventDescriptor::list(
        {EventDescriptor::list(names), EventDescriptor::list(ids), EventDescriptor::list(subtitles),
         EventDescriptor::list(colors), EventDescriptor::list(inputs), EventDescriptor::list(counts),
         EventDescriptor::list(folderNames), EventDescriptor::list(memberships)}));
}

// An unknown identifier is an error, but a shortcut without a usable icon answers null: no path,
// an unreadable or oversized file and an empty file all end there.
ScriptHostResult StandInShortcutsApp::iconReply(const StandInLibrary& library, const QString& identifier) const
{
    const StandInShortcut* s = library.findByID(identifier);
    if (!s)
        return ScriptHostResult::ofError(
            noSuchObjectError, QStringLiteral("Shortcuts Events got an error: Can't get shortcut id \"%1\".").arg(identifier));
    if (s->iconPath.isEmpty())
        return ScriptHostResult::ofReply(EventDescriptor::null());
    // Also through links: an icon is what lies inside the folder, never what a link there names elsewhere.
    const RegularFileRead icon = readRegularFileInside(m_folder, s->iconPath, StandInLibrary::maximumIconFileSize);
    if (!icon.ok() || icon.bytes.isEmpty())
        return ScriptHostResult::ofReply(EventDescriptor::null());
    const QByteArray& bytes = icon.bytes;
    if (!s->iconAsTiffObject)
        return ScriptHostResult::ofReply(EventDescriptor::data(DescriptorTypes::png, bytes));
    // An image object of the target: no bytes of its own, readable only as TIFF.
    const QImage image = ImageDecoder::decode(bytes).value_or(QImage());
    if (image.isNull())
        return ScriptHostResult::ofReply(EventDescriptor::data(DescriptorTypes::object, {}));
    return ScriptHostResult::ofReply(EventDescriptor::data(DescriptorTypes::object, {})
                                         .withCoercion(DescriptorTypes::tiff,
                                                       EventDescriptor::data(DescriptorTypes::tiff, encodeTiff(image))));
}

// The count changes under the lock, so a run cannot test it and then miss the wake-up before it
// starts waiting. A count, unlike a flag, needs no reset: later scripts simply start from the new
// value.
void StandInShortcutsApp::cancelRunning()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_cancelGeneration;
    }
    m_cancelled.notify_all();
}

// The run is recorded before the cancel test and the delay, so a cancelled run appears in runs()
// too. The shortcut reference points into the library that execute() holds for the whole call.
ScriptHostResult StandInShortcutsApp::runShortcut(const StandInShortcut& shortcut, const std::optional<QString>& input,
                                                  quint64 generation)
{
    const StandInRun& run = shortcut.run;
    {
        std::unique_lock lock(m_mutex);
        m_runs.append({shortcut.identifier, shortcut.name, input, QDateTime::currentDateTimeUtc()});
        if (m_runs.size() > maximumRecords)
            m_runs.removeFirst();
        const auto cancelled = [&] { return m_cancelGeneration != generation; };
        // Cancellation is tested first because a run without a delay does not wait at all.
        // wait_for releases the mutex while it sleeps, so other threads can use the object, and it
        // returns true only when cancelled; a timeout gives false and the run goes on.
        if (cancelled() || (run.delayMs > 0 && m_cancelled.wait_for(lock, std::chrono::milliseconds(run.delayMs), cancelled)))
            return ScriptHostResult::ofError(userCanceledError, QStringLiteral("User canceled."));
    }
    // Without an input the placeholder becomes empty text. The replacement is a single pass, so an
    // input that itself contains "{input}" is not expanded again.
    auto fill = [&](QString text) { return text.replace(QStringLiteral("{input}"), input.value_or(QString())); };
    switch (run.kind) {
    case StandInRun::Kind::Nothing:
        return ScriptHostResult::ofReply(EventDescriptor::null());
    case StandInRun::Kind::Text:
        return ScriptHostResult::ofReply(EventDescriptor::text(fill(run.text)));
    case StandInRun::Kind::TextList: {
        QList<EventDescriptor> items;
        for (const auto& t : run.texts)
            items.append(t ? EventDescriptor::text(fill(*t)) : EventDescriptor::null());
        return ScriptHostResult::ofReply(EventDescriptor::list(items));
    }
    case StandInRun::Kind::File:
        return ScriptHostResult::ofReply(EventDescriptor::fileURL(QUrl::fromLocalFile(run.text)));
    case StandInRun::Kind::Error:
        return errorResult(run.error, standardMessage(run.error.number));
    case StandInRun::Kind::Handler:
        // m_mutex is already released, so a handler may take its time or call back into this
        // object without a deadlock.
        if (auto handler = StandInWorkflows::handler(run.text))
            return handler(StandInRunRequest{shortcut.identifier, shortcut.name, input, m_folder});
        return ScriptHostResult::ofError(
            -10000, QStringLiteral("Shortcuts Events got an error: The action %1 isn't available.").arg(curlyQuoted(run.text)));
    }
    return ScriptHostResult::ofReply(EventDescriptor::null());
}

// Records the URL before judging it, so refused ones are listed as well. The lock's scope ends
// before library() is called, which takes the same mutex. A library that cannot be loaded gives
// false, and its error is not passed on.
bool StandInShortcutsApp::openURL(const QUrl& url)
{
    Opened opened{url, {}};
    const bool isOpenShortcut = url.scheme() == QLatin1String("shortcuts") && url.host() == QLatin1String("open-shortcut");
    if (isOpenShortcut)
        opened.shortcutName = QUrlQuery(url).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    {
        std::lock_guard lock(m_mutex);
        m_opened.append(opened);
        if (m_opened.size() > maximumRecords)
            m_opened.removeFirst();
    }
    if (!isOpenShortcut || opened.shortcutName.isEmpty())
        return false;
    StandInError error;
    const auto lib = library(&error);
    return lib && lib->findByName(opened.shortcutName);
}

QList<StandInShortcutsApp::Opened> StandInShortcutsApp::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

QList<StandInShortcutsApp::RunRecord> StandInShortcutsApp::runs() const
{
    std::lock_guard lock(m_mutex);
    return m_runs;
}

// Checks the workflow, merges it into the library and writes the icon and then the library. The
// failures up to the merge return before anything is written to the folder.
bool StandInShortcutsApp::installWorkflow(const QString& filePath, QString* reason)
{
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const RegularFileRead file = readRegularFile(filePath, 1024 * 1024);
    if (!file.ok())
        return fail(QStringLiteral("the workflow file cannot be read, ") + file.reason);
    QJsonParseError parseError;
    const QJsonDocument workflowDoc = QJsonDocument::fromJson(file.bytes, &parseError);
    if (!workflowDoc.isObject())
        return fail(QStringLiteral("the workflow file is not a workflow"));
    QJsonObject workflow = workflowDoc.object();
    if (!workflow.value(QLatin1String("name")).isString() || workflow.value(QLatin1String("name")).toString().isEmpty())
        return fail(QStringLiteral("the workflow has no name"));
    const QString name = workflow.value(QLatin1String("name")).toString();
    // The icon, relative to the workflow file, is copied into the folder: the library names
    // only icons inside it.
    QByteArray iconBytes;
    QString iconSuffix;
    if (workflow.value(QLatin1String("icon")).isString()) {
        const QString iconPath = QFileInfo(filePath).absoluteDir().absoluteFilePath(workflow.value(QLatin1String("icon")).toString());
        const RegularFileRead icon = readRegularFile(iconPath, StandInLibrary::maximumIconFileSize);
        if (!icon.ok() || icon.bytes.isEmpty())
            return fail(QStringLiteral("the workflow's icon cannot be read, ") + (icon.ok() ? QStringLiteral("it is empty") : icon.reason));
        iconBytes = icon.bytes;
        iconSuffix = QFileInfo(iconPath).suffix().toLower();
    }
    // The icon's source path is replaced below by the name of the copy, and the identifier is
    // chosen here, so values from the workflow file must not survive.
    workflow.remove(QStringLiteral("icon"));
    workflow.remove(QStringLiteral("id"));

    // Held until the end so that two installs cannot both read the old library and lose one
    // another's entry. library() must not be called from here on, as it would lock the mutex a
    // second time.
    std::lock_guard lock(m_mutex);
    QJsonObject root;
    const RegularFileRead existing = readRegularFileInside(m_folder, libraryFile(), StandInLibrary::maximumFileSize);
    // Edits the raw JSON and not a parsed StandInLibrary, which keeps the other keys of the file,
    // such as "folders" and "errors", as they were.
    if (existing.ok()) {
        const QJsonDocument doc = QJsonDocument::fromJson(existing.bytes);
        if (!doc.isObject())
            return fail(QStringLiteral("the library file is damaged"));
        root = doc.object();
    } else if (existing.status != RegularFileRead::Status::Missing || QFileInfo(libraryFile()).isSymLink()) {
        return fail(QStringLiteral("the library file cannot be read, ") + existing.reason);
    }
    QJsonArray shortcuts = root.value(QLatin1String("shortcuts")).toArray();
    QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    int replaced = -1;
    for (int i = 0; i < shortcuts.size(); ++i) {
        const QJsonObject s = shortcuts[i].toObject();
        if (s.value(QLatin1String("name")).toString() == name) {
            // Keeping the old identifier keeps folder memberships valid, since they refer to
            // shortcuts by identifier. If the old entry has no text there, the new UUID stays. The
            // first match by name is replaced, the one findByName() would return.
            identifier = s.value(QLatin1String("id")).toString(identifier);
            replaced = i;
            break;
        }
    }
    workflow.insert(QStringLiteral("id"), identifier);
    // Named after the identifier, which comes from the file and may hold anything, through its hash.
    const QString iconName = QStringLiteral("icons/installed-%1.%2")
                                 .arg(QString::fromLatin1(QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)),
                                      iconSuffix.isEmpty() || iconSuffix.size() > 8 ? QStringLiteral("png") : iconSuffix);
    if (!iconBytes.isEmpty())
        workflow.insert(QStringLiteral("icon"), iconName);
    QString checkReason;
    // Puts the workflow through the parser as a library of one, so a malformed field is refused
    // with the parser's own reason before it can make the whole library unreadable.
    QJsonObject probe{{QStringLiteral("shortcuts"), QJsonArray{workflow}}};
    if (!StandInLibrary::parse(QJsonDocument(probe).toJson(), m_folder, &checkReason))
        return fail(QStringLiteral("the workflow is not valid: ") + checkReason);
    if (replaced >= 0)
        shortcuts.replace(replaced, workflow);
    else
        shortcuts.append(workflow);
    root.insert(QStringLiteral("shortcuts"), shortcuts);

    QDir().mkpath(m_folder);
    // The icon goes first: if copying it fails, the library file is still untouched and does not
    // name an icon that isn't there.
    if (!iconBytes.isEmpty()) {
        QDir(m_folder).mkpath(QStringLiteral("icons"));
        QSaveFile iconFile(QDir(m_folder).filePath(iconName));
        if (!iconFile.open(QIODevice::WriteOnly) || iconFile.write(iconBytes) != iconBytes.size() || !iconFile.commit())
            return fail(QStringLiteral("the workflow's icon cannot be copied: ") + iconFile.errorString());
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so library(), which
    // reads without the lock, sees the old file or the new one and not half of it. commit() also
    // fails if an earlier write did, which covers the unchecked write() below.
    QSaveFile out(libraryFile());
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    out.write(QJsonDocument(root).toJson());
    if (!out.commit())
        return fail(out.errorString());
    // With no cached library, library() skips both the stamp and the digest test. Scripts already
    // running keep their own snapshot.
    m_library.reset(); // read again at the next script
    return true;
}
