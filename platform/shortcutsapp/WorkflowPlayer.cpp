/*
 * Runs a JSON workflow in two phases. First the whole tree is parsed into Action values, with
 * intents, parameters and types checked against the registry; a Damaged exception carries the
 * first fault out to play. Only then does Player walk the tree, performing each intent and waiting
 * for its outcome. Between the two, play gathers one Item per library shortcut, with dates from
 * the app's SQLite file or else from the library JSON. The registered handler reads the library
 * file afresh for each run, so the workflow and the shortcuts come from the same bytes.
 */
#include "platform/shortcutsapp/WorkflowPlayer.h"

#include "platform/BoundedFile.h"
#include "platform/QuotedText.h"
#include "platform/SqliteBounds.h"
#include "platform/shortcutsapp/StandInLibrary.h"
#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace WorkflowPlayer {

namespace {

const QString myShortcuts = QStringLiteral("My Shortcuts");
const QString repeatItem = QStringLiteral("Repeat Item");
const QString repeatIndex = QStringLiteral("Repeat Index");
// Counts actions as they are written, those inside a repeat included, not how often a repeat
// performs them.
constexpr int maximumActions = 10000;

using Dates = QPair<std::optional<QDateTime>, std::optional<QDateTime>>;

// SQLite progress callback: a nonzero result interrupts the running statement, which ends the row
// loop in databaseDates.
int pastDeadline(void* deadline)
{
    return static_cast<const QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
}

// The dates the Shortcuts app keeps in its own database ("Shortcuts.sqlite" in its folder), by
// workflow identifier, for the shortcuts of `library`; nothing when there is no such database
// or it cannot be read. SQLite also opens the database's journal files, so each must be a
// regular file or absent (a named pipe there would hold the read for ever), only a stored table
// is read (a view in its place may never end), and the query stops at a deadline.
QHash<QString, Dates> databaseDates(const QString& folder, const StandInLibrary& library)
{
    QHash<QString, Dates> dates;
    const QString path = folder + QStringLiteral("/Shortcuts.sqlite");
    // Each lies inside the folder, also through links: a link there to a database elsewhere is
    // not this app's.
    if (!regularFileStampInside(folder, path))
        return dates;
    // These are the names SQLite derives from the database's own. isSymLink is asked as well
    // because exists is false for a link whose target is missing.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QFileInfo companion(path + QLatin1String(suffix));
        if ((companion.exists() || companion.isSymLink()) && !regularFileStampInside(folder, companion.filePath()))
            return dates;
    }
    sqlite3* db = nullptr;
    // A failed open may still hand back a handle that has to be closed; closing a null one does
    // nothing.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return dates;
    }
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    // The handler is consulted about every 1000 virtual machine instructions, so the limit also
    // holds inside one long step. The const_cast only serves the callback's signature:
    // pastDeadline reads the deadline through a const pointer.
    sqlite3_progress_handler(db, 1000, &pastDeadline, const_cast<QDeadlineTimer*>(&deadline));
    // Computed shortcuts (a view, generated columns) may be as large as their author likes.
    SqliteBounds::limitConnection(db);
    sqlite3_stmt* query = nullptr;
    // If either condition fails, `query` stays null and the finalize below does nothing, so the
    // result is simply empty.
    if (SqliteBounds::isStoredTable(db, "ZSHORTCUT") && sqlite3_prepare_v2(db,
                           "select ZWORKFLOWID, ZCREATIONDATE, ZMODIFICATIONDATE from ZSHORTCUT "
                           "where ZTOMBSTONED = 0 or ZTOMBSTONED is null",
                           -1, &query, nullptr)
        == SQLITE_OK) {
        // Seconds since the first instant of 2001, UTC.
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        // Reads a date from the current row of `query`. Null, a value that is not finite, or one
        // more than 1e11 seconds (about 3,000 years) from the reference gives nothing; that bound
        // also keeps the milliseconds well within 64 bits. A stored 86400.5 becomes 2 January
        // 2001, 00:00:00.500 UTC.
        auto dateAt = [&](int column) -> std::optional<QDateTime> {
            if (sqlite3_column_type(query, column) == SQLITE_NULL)
                return std::nullopt;
            const double seconds = sqlite3_column_double(query, column);
            if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11)
                return std::nullopt;
            return reference.addMSecs(qint64(std::llround(seconds * 1000.0)));
        };
        // Only the library's shortcuts are kept, however many rows the table has.
        while (sqlite3_step(query) == SQLITE_ROW) {
            // The text is fetched before its byte count, so that the count is that of the UTF-8
            // form returned here.
            const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
            if (!id)
                continue;
            const QString identifier = QString::fromUtf8(id, sqlite3_column_bytes(query, 0));
            // When several rows carry one identifier, the first row returned is kept.
            if (!dates.contains(identifier) && library.findByID(identifier))
                dates.insert(identifier, {dateAt(1), dateAt(2)});
        }
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    // A row loop cut short by the deadline ends just like a finished one, so the clock is what
    // tells them apart. A query that finished but is checked too late is dropped as well.
    if (deadline.hasExpired())
        dates.clear(); // part of a table is no answer
    return dates;
}

// Thrown by the parsing functions below and caught in play. The reason becomes the clause after
// the colon in damaged(), which adds the full stop itself.
struct Damaged {
    QString reason;
};

// Where a parameter's value comes from.
struct Source {
    enum class Kind { Literal, ItemProperty, Index };
    Kind kind = Kind::Literal;
    // Set for Literal only, already converted to the parameter's declared type.
    IntentValue literal;
    // Set for ItemProperty only; actionOf has found it in itemProperties before it gets here.
    QString property;
};

// One parsed step. An Intent uses `intent` and `parameters`, a RepeatWithEach only `body`. Since
// repeats do not nest, a body holds nothing but intents.
struct Action {
    enum class Kind { Intent, RepeatWithEach };
    Kind kind = Kind::Intent;
    QString intent;
    QList<QPair<QString, Source>> parameters; // by parameter title
    QList<Action> body;
};

// The properties a shortcut has as "Repeat Item", with their types.
const QHash<QString, IntentValueType>& itemProperties()
{
    // These names must match the ones propertyOf tests for, and each type the value it returns:
    // parsing checks against this table, while playing reads through that function.
    static const QHash<QString, IntentValueType> properties{
        {QStringLiteral("Name"), IntentValueType::Text},
        {QStringLiteral("Identifier"), IntentValueType::Text},
        {QStringLiteral("Folder"), IntentValueType::Text},
        {QStringLiteral("Action Count"), IntentValueType::Integer},
        {QStringLiteral("Icon"), IntentValueType::File},
        {QStringLiteral("Creation Date"), IntentValueType::Date},
        {QStringLiteral("Modification Date"), IntentValueType::Date},
    };
    return properties;
}

// Gives nothing for anything but a string with a valid ISO date. literalOf turns that into a
// fault, whereas play takes it as a shortcut without that date.
std::optional<QDateTime> isoDate(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Converts a JSON literal to the type the intent's parameter declares. Each break in the switch
// means that the value did not fit, and leads to the throw at the end, with `where` naming the
// place.
IntentValue literalOf(const QJsonValue& value, IntentValueType type, const QString& where)
{
    switch (type) {
    case IntentValueType::Text:
        if (value.isString())
            return value.toString();
        break;
    case IntentValueType::Integer: {
        // A whole number may come as a JSON number or as a string: 3, 3.0 and "3" all give 3,
        // while 3.5 and "3.5" are refused. The string form reaches the full 64-bit range.
        const double d = value.toDouble(std::nan(""));
        // Doubles beyond 2^53 are not whole numbers one can trust.
        if (value.isDouble() && std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
            return qint64(d);
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        if (value.isString() && ok)
            return n;
        break;
    }
    case IntentValueType::Date:
        if (auto date = isoDate(value))
            return *date;
        break;
    case IntentValueType::File:
        if (value.isString() && !value.toString().isEmpty())
            return IntentFile{value.toString()};
        break;
    }
    throw Damaged{where + QStringLiteral(" must be of type ") + typeName(type)};
}

// Declared ahead because actionOf and actionsOf call each other.
QList<Action> actionsOf(const QJsonValue& value, bool insideRepeat, IntentRegistry& registry, int* count,
                        const QString& where);

// Parses one action, and for a repeat its body too. Any fault throws Damaged, so a returned Action
// is fully checked.
Action actionOf(const QJsonValue& value, bool insideRepeat, IntentRegistry& registry, int* count, const QString& where)
{
    // The counter is shared by the whole tree: the 10001st action throws, at whichever level it
    // stands.
    if (++*count > maximumActions)
        throw Damaged{QStringLiteral("it has more than %1 actions").arg(maximumActions)};
    if (!value.isObject())
        throw Damaged{where + QStringLiteral(" is not an action")};
    const QJsonObject o = value.toObject();
    const QString kind = o.value(QLatin1String("action")).toString();
    Action action;
    if (kind == QLatin1String("repeatWithEach")) {
        // Refusing this keeps the recursion with actionsOf two levels deep and lets Player::run
        // get by with a single current item.
        if (insideRepeat)
            throw Damaged{where + QStringLiteral(" repeats inside a repeat")};
        if (o.value(QLatin1String("in")).toString() != myShortcuts)
            throw Damaged{where + QStringLiteral(" repeats over something other than ") + curlyQuoted(myShortcuts)};
        action.kind = Action::Kind::RepeatWithEach;
        action.body = actionsOf(o.value(QLatin1String("actions")), true, registry, count, where);
        return action;
    }
    if (kind != QLatin1String("intent"))
        throw Damaged{where + QStringLiteral(" is of an unknown kind")};
    action.intent = o.value(QLatin1String("intent")).toString();
    // The declaration supplies the parameter types that literals and variables are checked against
    // below.
    const std::optional<IntentDeclaration> declaration = registry.intentTitled(action.intent);
    if (!declaration)
        throw Damaged{QStringLiteral("the action %1 isn't available").arg(curlyQuoted(action.intent))};
    const QJsonValue parameters = o.value(QLatin1String("parameters"));
    // A missing key is allowed; it converts to an empty object and so to an action without
    // arguments.
    if (!parameters.isUndefined() && !parameters.isObject())
        throw Damaged{where + QStringLiteral(": the parameters are not a list of names and values")};
    const QJsonObject params = parameters.toObject();
    for (auto it = params.begin(); it != params.end(); ++it) {
        const IntentParameter* p = declaration->parameterTitled(it.key());
        const QString place = curlyQuoted(action.intent) + QStringLiteral("'s ") + curlyQuoted(it.key());
        if (!p)
            throw Damaged{curlyQuoted(action.intent) + QStringLiteral(" has no parameter ") + curlyQuoted(it.key())};
        Source source;
        const QJsonObject ref = it.value().toObject();
        // An object naming a variable is a reference. Anything else goes to literalOf, which takes
        // only strings and numbers, so an object without that key is refused there.
        if (it.value().isObject() && ref.contains(QLatin1String("variable"))) {
            const QString variable = ref.value(QLatin1String("variable")).toString();
            // Both variables exist only in the body of a repeat. Player::run relies on this check
            // when it dereferences its item.
            if (!insideRepeat || (variable != repeatItem && variable != repeatIndex))
                throw Damaged{place + QStringLiteral(" uses a variable that does not exist there")};
            if (variable == repeatIndex) {
                if (p->type != IntentValueType::Integer)
                    throw Damaged{place + QStringLiteral(" must be of type ") + typeName(p->type)};
                source.kind = Source::Kind::Index;
            } else {
                source.kind = Source::Kind::ItemProperty;
                // A missing property name reads as an empty string, which the table does not
                // contain, so it is refused like an unknown one.
                source.property = ref.value(QLatin1String("property")).toString();
                auto type = itemProperties().constFind(source.property);
                if (type == itemProperties().constEnd())
                    throw Damaged{place + QStringLiteral(" asks for an unknown property of a shortcut")};
                if (*type != p->type)
                    throw Damaged{place + QStringLiteral(" must be of type ") + typeName(p->type)};
            }
        } else {
            source.literal = literalOf(it.value(), p->type, place);
        }
        action.parameters.append({it.key(), source});
    }
    return action;
}

// Positions count from 1 and start over in each list, so "action 2" in a message may be the second
// action of a repeat's body.
QList<Action> actionsOf(const QJsonValue& value, bool insideRepeat, IntentRegistry& registry, int* count,
                        const QString& where)
{
    if (!value.isArray())
        throw Damaged{where + QStringLiteral(" has no list of actions")};
    QList<Action> actions;
    int position = 0;
    for (const QJsonValue a : value.toArray())
        actions.append(actionOf(a, insideRepeat, registry, count, QStringLiteral("action %1").arg(++position)));
    return actions;
}

// A library shortcut as a repeat sees it. `shortcut` points into the library handed to play, which
// must outlive the Player.
struct Item {
    const StandInShortcut* shortcut = nullptr;
    QString folder;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    qint64 index = 0;
};

// Nothing means that the shortcut lacks the property. An empty folder or icon path counts as
// lacking, whereas an empty name or an action count of 0 is passed on as a value.
std::optional<IntentValue> propertyOf(const Item& item, const QString& property)
{
    const StandInShortcut& s = *item.shortcut;
    if (property == QLatin1String("Name"))
        return s.name;
    if (property == QLatin1String("Identifier"))
        return s.identifier;
    if (property == QLatin1String("Folder"))
        return item.folder.isEmpty() ? std::nullopt : std::optional<IntentValue>(item.folder);
    if (property == QLatin1String("Action Count"))
        return s.actionCount;
    if (property == QLatin1String("Icon"))
        return s.iconPath.isEmpty() ? std::nullopt : std::optional<IntentValue>(IntentFile{s.iconPath});
    if (property == QLatin1String("Creation Date"))
        return item.created ? std::optional<IntentValue>(*item.created) : std::nullopt;
    if (property == QLatin1String("Modification Date"))
        return item.modified ? std::optional<IntentValue>(*item.modified) : std::nullopt;
    return std::nullopt;
}

// The state of one run. `output` is overwritten by each action that returns a value, so the last
// such value remains. `failure`, once set, ends the loops at both levels of run.
struct Player {
    QString shortcutName;
    IntentRegistry& registry;
    QList<Item> items;
    std::optional<IntentValue> output;
    std::optional<ScriptHostResult> failure;

    // `item` is null at the top level and the current shortcut inside a repeat's body.
    void run(const QList<Action>& actions, const Item* item)
    {
        for (const Action& action : actions) {
            if (failure)
                return;
            if (action.kind == Action::Kind::RepeatWithEach) {
                // The body is played in full for one shortcut before the next: two intents and
                // three shortcuts make six calls. With an empty library the body is not played at
                // all.
                for (const Item& each : items) {
                    run(action.body, &each);
                    if (failure)
                        return;
                }
                continue;
            }
            QHash<QString, IntentValue> arguments;
            for (const auto& [title, source] : action.parameters) {
                switch (source.kind) {
                case Source::Kind::Literal:
                    arguments.insert(title, source.literal);
                    break;
                case Source::Kind::Index:
                    arguments.insert(title, item->index);
                    break;
                case Source::Kind::ItemProperty:
                    // An absent property leaves the argument out of the call instead of passing an
                    // empty value.
                    if (auto value = propertyOf(*item, source.property))
                        arguments.insert(title, *value);
                    break;
                }
            }
            const IntentOutcome outcome = registry.performAndWait(action.intent, arguments);
            if (!outcome.ok()) {
                // The first failure ends the run. What earlier actions did is not undone.
                failure = ScriptHostResult::ofError(actionFailedError,
                                                    QStringLiteral("The action %1 of %2 failed: %3")
                                                        .arg(curlyQuoted(action.intent), curlyQuoted(shortcutName), *outcome.error));
                return;
            }
            // An action without a value leaves the output of an earlier one in place.
            if (outcome.value)
                output = outcome.value;
        }
    }
};

ScriptHostResult damaged(const QString& shortcutName, const QString& reason)
{
    return ScriptHostResult::ofError(actionFailedError,
                                     QStringLiteral("The shortcut %1 is damaged: %2.").arg(curlyQuoted(shortcutName), reason));
}

} // namespace

// The actions are parsed before the dates are looked up, so a damaged workflow costs no database
// read.
ScriptHostResult play(const QString& shortcutName, const QJsonObject& workflow, const QString& folder,
                      const StandInLibrary& library, const QJsonObject& libraryJSON, IntentRegistry& registry)
{
    QList<Action> actions;
    try {
        // A missing or non-numeric version reads as 0 and is refused too.
        if (workflow.value(QLatin1String("version")).toInt(0) != 1)
            throw Damaged{QStringLiteral("its workflow is of an unknown version")};
        int count = 0;
        actions = actionsOf(workflow.value(QLatin1String("actions")), false, registry, &count, QStringLiteral("the workflow"));
    } catch (const Damaged& d) {
        return damaged(shortcutName, d.reason);
    }

    // Dates by identifier: the app's database first, then the library entry's own (the first
    // entry of an identifier wins, as in the library).
    QHash<QString, Dates> dates = databaseDates(folder, library);
    // An identifier found in the database keeps its pair of dates as a whole: one that is null
    // there is not filled in from the JSON.
    for (const QJsonValue v : libraryJSON.value(QLatin1String("shortcuts")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString id = o.value(QLatin1String("id")).toString();
        if (!dates.contains(id))
            dates.insert(id, {isoDate(o.value(QLatin1String("created"))), isoDate(o.value(QLatin1String("modified")))});
    }
    Player player{shortcutName, registry, {}, {}, {}};
    const QHash<QString, QString> folderOf = folderOfEachShortcut(library.folders);
    qint64 index = 0;
    for (const StandInShortcut& s : library.shortcuts) {
        Item item;
        item.shortcut = &s;
        item.index = ++index;
        // A shortcut in no folder gets an empty string, which propertyOf reports as lacking.
        item.folder = folderOf.value(s.identifier);
        const auto d = dates.value(s.identifier);
        item.created = d.first;
        item.modified = d.second;
        player.items.append(item);
    }
    player.run(actions, nullptr);
    if (player.failure)
        return *player.failure;
    if (!player.output)
        return ScriptHostResult::ofReply(EventDescriptor::null());
    return ScriptHostResult::ofReply(EventDescriptor::text(IntentRegistry::displayText(*player.output)));
}

void install(IntentRegistry& registry)
{
    // The handler keeps a reference to `registry`, which must therefore live as long as the
    // handler can be called.
    StandInWorkflows::registerHandler(handlerName, [&registry](const StandInRunRequest& request) {
        // The entry as installed, for its workflow and the library's dates.
        const RegularFileRead file = readRegularFileInside(request.folder, QStringLiteral("library.json"), StandInLibrary::maximumFileSize);
        if (!file.ok())
            return damaged(request.name, QStringLiteral("Shortcuts can't read its library"));
        const QByteArray& json = file.bytes;
        QString reason;
        const std::optional<StandInLibrary> library = StandInLibrary::parse(json, request.folder, &reason);
        if (!library)
            return damaged(request.name, reason);
        // The raw JSON is needed beside the parsed library: the workflow is taken from it here,
        // and play reads the created and modified dates from it.
        const QJsonObject root = QJsonDocument::fromJson(json).object();
        for (const QJsonValue v : root.value(QLatin1String("shortcuts")).toArray()) {
            const QJsonObject entry = v.toObject();
            // The first entry with the identifier is the one played, even if a later entry repeats
            // it.
            if (entry.value(QLatin1String("id")).toString() != request.identifier)
                continue;
            const QJsonValue workflow = entry.value(QLatin1String("workflow"));
            if (!workflow.isObject())
                return damaged(request.name, QStringLiteral("it has no workflow"));
            return play(request.name, workflow.toObject(), request.folder, *library, root, registry);
        }
        // Reached when the file, read only now, has no entry with the requested identifier.
        return damaged(request.name, QStringLiteral("it is no longer in the library"));
    });
}

} // namespace WorkflowPlayer
