#include "platform/shortcutsapp/StandInLibrary.h"

#include <cmath>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Carries the text that parse() hands back through its reason argument; it is caught there and
// doesn't reach callers.
struct Failure {
    QString reason;
};

// Unlike an icon, a run's file may lie outside the folder: an absolute path is kept, and
// "out/a.txt" in "/lib" becomes "/lib/out/a.txt".
QString pathIn(const QString& folder, const QString& path)
{
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QDir(folder).absoluteFilePath(path);
}

// An icon lies inside the folder: an absolute path or one that climbs out with ".." names no
// icon at all, so a library cannot point the stand-in at a device or another user's file.
QString iconPathIn(const QString& folder, const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char('~')))
        return {};
    // Cleaned before the test, so "a/../../b.png" shows itself as "../b.png" and is refused, while
    // "a/../b.png" becomes "b.png" and passes.
    const QString clean = QDir::cleanPath(path);
    // The slash matters: a file whose name merely begins with two dots, such as "..b.png", is
    // still inside the folder.
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return {};
    return QDir(folder).absoluteFilePath(clean);
}

QString textOf(const QJsonObject& object, const char* key, const QString& where, bool required)
{
    const QJsonValue v = object.value(QLatin1String(key));
    // Optional covers only a missing key, which reads as empty; a null or a number is refused
    // either way.
    if (v.isUndefined() && !required)
        return {};
    if (!v.isString())
        throw Failure{where + QStringLiteral(": \"%1\" must be a text").arg(QLatin1String(key))};
    return v.toString();
}

qint64 integerOf(const QJsonValue& v, const QString& what)
{
    // Range first: converting a double beyond 64 bits to an integer is undefined.
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::fabs(d) > 9007199254740992.0 || d != std::trunc(d))
        throw Failure{what + QStringLiteral(" must be a whole number")};
    return qint64(d);
}

// An error is written either as a bare number, 5, or as an object, {"number": 5, "message":
// "..."}, where the number is required and the message is not.
StandInError errorOf(const QJsonValue& v, const QString& what)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        StandInError e;
        e.number = int(integerOf(o.value(QLatin1String("number")), what + QStringLiteral(".number")));
        e.message = textOf(o, "message", what, false);
        return e;
    }
    return StandInError{int(integerOf(v, what)), {}};
}

// Reads what running the shortcut should produce. When several keys are present, "error" wins over
// "handler", then "file", then "output", and the losers are not even validated. A missing or null
// "run" gives the default run.
StandInRun runOf(const QJsonValue& v, const QString& folder, const QString& where)
{
    StandInRun run;
    if (v.isUndefined() || v.isNull())
        return run;
    if (!v.isObject())
        throw Failure{where + QStringLiteral(": \"run\" must be an object")};
    const QJsonObject o = v.toObject();
    if (o.contains(QLatin1String("delayMs"))) {
        const qint64 delay = integerOf(o.value(QLatin1String("delayMs")), where + QStringLiteral(": run.delayMs"));
        // Checked while still 64 bits wide, so the narrowing to int below can't change the value.
        // The delay applies to whichever kind of run follows.
        if (delay < 0 || delay > 10 * 60 * 1000)
            throw Failure{where + QStringLiteral(": run.delayMs must be between 0 and 600000")};
        run.delayMs = int(delay);
    }
    if (o.contains(QLatin1String("error"))) {
        run.kind = StandInRun::Kind::Error;
        run.error = errorOf(o.value(QLatin1String("error")), where + QStringLiteral(": run.error"));
    } else if (o.contains(QLatin1String("handler"))) {
        run.kind = StandInRun::Kind::Handler;
        run.text = textOf(o, "handler", where + QStringLiteral(": run"), true);
    } else if (o.contains(QLatin1String("file"))) {
        run.kind = StandInRun::Kind::File;
        run.text = pathIn(folder, textOf(o, "file", where + QStringLiteral(": run"), true));
    } else if (o.contains(QLatin1String("output"))) {
        const QJsonValue out = o.value(QLatin1String("output"));
        if (out.isString()) {
            run.kind = StandInRun::Kind::Text;
            run.text = out.toString();
        } else if (out.isArray()) {
            run.kind = StandInRun::Kind::TextList;
            // A null item is kept as an empty entry so that later items hold their positions:
            // ["a", null, "b"] gives three entries. An empty list is still a TextList.
            for (const QJsonValue item : out.toArray()) {
                if (item.isNull())
                    run.texts.append(std::nullopt);
                else if (item.isString())
                    run.texts.append(item.toString());
                else
                    throw Failure{where + QStringLiteral(": run.output items must be texts or null")};
            }
        } else if (!out.isNull()) {
            // A null output gets past this test and leaves the run's default kind, as a missing
            // "output" does.
            throw Failure{where + QStringLiteral(": run.output must be a text, a list of texts or null")};
        }
    }
    return run;
}

StandInShortcut shortcutOf(const QJsonValue& v, const QString& folder, int position)
{
    // The position counts from 1 and serves only to name the entry in error messages, since the
    // entry may lack a usable id or name.
    const QString where = QStringLiteral("shortcut %1").arg(position);
    if (!v.isObject())
        throw Failure{where + QStringLiteral(" must be an object")};
    const QJsonObject o = v.toObject();
    StandInShortcut s;
    s.identifier = textOf(o, "id", where, true);
    s.name = textOf(o, "name", where, true);
    // A null subtitle counts as absent; without this test textOf() would refuse it.
    if (o.contains(QLatin1String("subtitle")) && !o.value(QLatin1String("subtitle")).isNull())
        s.subtitle = textOf(o, "subtitle", where, true);
    const QJsonValue color = o.value(QLatin1String("color"));
    if (!color.isUndefined() && !color.isNull()) {
        // Limits the number of components, not their values: any whole number integerOf() accepts
        // is stored.
        if (!color.isArray() || color.toArray().size() > 16)
            throw Failure{where + QStringLiteral(": \"color\" must be a short list of numbers")};
        for (const QJsonValue c : color.toArray())
            s.color.append(integerOf(c, where + QStringLiteral(": a colour component")));
    }
    const QJsonValue accepts = o.value(QLatin1String("acceptsInput"));
    if (!accepts.isUndefined()) {
        if (!accepts.isBool())
            throw Failure{where + QStringLiteral(": \"acceptsInput\" must be true or false")};
        s.acceptsInput = accepts.toBool();
    }
    // Unlike a subtitle or a colour, a null here is an error, because integerOf() accepts numbers
    // only.
    if (o.contains(QLatin1String("actionCount")))
        s.actionCount = integerOf(o.value(QLatin1String("actionCount")), where + QStringLiteral(": \"actionCount\""));
    // A missing icon reads as an empty text, for which iconPathIn() returns an empty path. A path
    // that leaves the folder ends the same way, without failing the library.
    s.iconPath = iconPathIn(folder, textOf(o, "icon", where, false));
    const QString form = textOf(o, "iconForm", where, false);
    if (!form.isEmpty() && form != QLatin1String("data") && form != QLatin1String("tiff"))
        throw Failure{where + QStringLiteral(": \"iconForm\" must be \"data\" or \"tiff\"")};
    // Leaving "iconForm" out therefore means the same as "data".
    s.iconAsTiffObject = form == QLatin1String("tiff");
    s.run = runOf(o.value(QLatin1String("run")), folder, where);
    return s;
}

} // namespace

// The pointer leads into the shortcuts list, so it holds only while the library lives and that
// list is unchanged; null means no such identifier.
const StandInShortcut* StandInLibrary::findByID(const QString& identifier) const
{
    auto it = m_byID.constFind(identifier);
    return it == m_byID.constEnd() ? nullptr : &shortcuts[*it];
}

const StandInShortcut* StandInLibrary::findByName(const QString& name) const
{
    auto it = m_byName.constFind(name);
    return it == m_byName.constEnd() ? nullptr : &shortcuts[*it];
}

void StandInLibrary::reindex()
{
    m_byID.clear();
    m_byName.clear();
    for (int i = 0; i < shortcuts.size(); ++i) {
        // Looking up the old entry first, with i as the fallback, lets the first of several
        // duplicates win: for identifiers A, B, A the entry for A stays 0. Names follow the same
        // rule.
        m_byID.insert(shortcuts[i].identifier, m_byID.value(shortcuts[i].identifier, i));
        m_byName.insert(shortcuts[i].name, m_byName.value(shortcuts[i].name, i));
    }
}

// On failure the result is empty and the reason is written if the caller passed a place for it; on
// success the reason is left untouched.
std::optional<StandInLibrary> StandInLibrary::parse(const QByteArray& json, const QString& folder, QString* reason)
{
    auto fail = [reason](const QString& why) -> std::optional<StandInLibrary> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    // Tested before parsing, so an oversized file costs no parsing work.
    if (json.size() > maximumFileSize)
        return fail(QStringLiteral("the library file is larger than %1 bytes").arg(maximumFileSize));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(QStringLiteral("the library file is not valid JSON (%1 at offset %2)")
                        .arg(error.errorString())
                        .arg(error.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("the library file must hold an object"));
    const QJsonObject root = doc.object();
    try {
        StandInLibrary library;
        const QJsonValue shortcuts = root.value(QLatin1String("shortcuts"));
        // A missing list means an empty library, but a null or any other type is an error.
        if (!shortcuts.isUndefined() && !shortcuts.isArray())
            throw Failure{QStringLiteral("\"shortcuts\" must be a list")};
        int position = 0;
        for (const QJsonValue v : shortcuts.toArray())
            library.shortcuts.append(shortcutOf(v, folder, ++position));

        const QJsonValue folders = root.value(QLatin1String("folders"));
        if (!folders.isUndefined() && !folders.isArray())
            throw Failure{QStringLiteral("\"folders\" must be a list")};
        // Folders are numbered from 1 again in their messages.
        position = 0;
        for (const QJsonValue v : folders.toArray()) {
            const QString where = QStringLiteral("folder %1").arg(++position);
            if (!v.isObject())
                throw Failure{where + QStringLiteral(" must be an object")};
            const QJsonObject o = v.toObject();
            StandInFolder f;
            f.name = textOf(o, "name", where, true);
            const QJsonValue members = o.value(QLatin1String("shortcuts"));
            if (!members.isUndefined() && !members.isArray())
                throw Failure{where + QStringLiteral(": \"shortcuts\" must be a list of identifiers")};
            for (const QJsonValue m : members.toArray()) {
                if (!m.isString())
                    throw Failure{where + QStringLiteral(": \"shortcuts\" must be a list of identifiers")};
                // Identifiers are taken as written, without checking that a shortcut has them or
                // that they differ, so users of a folder must expect findByID() to return null.
                f.shortcutIDs.append(m.toString());
            }
            library.folders.append(f);
        }

        const QJsonValue errors = root.value(QLatin1String("errors"));
        if (!errors.isUndefined() && !errors.isObject())
            throw Failure{QStringLiteral("\"errors\" must be an object")};
        const QJsonObject errorObject = errors.toObject();
        for (auto it = errorObject.begin(); it != errorObject.end(); ++it) {
            static const QStringList known{QStringLiteral("all"), QStringLiteral("library"), QStringLiteral("icon"),
                                           QStringLiteral("runById"), QStringLiteral("runByName")};
            // An unknown switch fails the whole library, so a misspelt one such as "icons" can't
            // go unnoticed.
            if (!known.contains(it.key()))
                throw Failure{QStringLiteral("unknown error switch \"%1\"").arg(it.key())};
            // A null value leaves the switch out, as if its key were absent.
            if (!it.value().isNull())
                library.errors.insert(it.key(), errorOf(it.value(), QStringLiteral("errors.") + it.key()));
        }
        // Has to follow the filling of the list, or the lookups would find nothing. The tables
        // hold positions, not pointers, so they stay valid when the library is moved to the
        // caller.
        library.reindex();
        return library;
    } catch (const Failure& failure) {
        // Whatever had been read before the failure is dropped with the local library.
        return fail(failure.reason);
    }
}
