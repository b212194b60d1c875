#pragma once

// A scripting target for tests of the sync controller and the runner: answers the library,
// icon and run scripts from a small in-memory library. Runs on the bridge's queue thread, so
// everything it holds is behind a mutex. A gate can hold scripts until the test lets them go.

#include "integration/ShortcutsEventsBridge.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <functional>
#include <map>

struct FakeShortcut {
    QString identifier;
    QString name;
    QString subtitle;
    bool acceptsInput = false;
    int actionCount = 1;
    QString folder;
};

class FakeShortcutsHost : public ScriptHost {
public:
    // What an icon request answers: image bytes, no image, or an error number.
    struct IconAnswer {
        std::optional<QByteArray> image;
        int error = 0;
    };
    using RunAnswer = std::function<ScriptHostResult(const QString& name, const std::optional<QString>& input)>;

    void setLibrary(QList<FakeShortcut> shortcuts)
    {
        QMutexLocker lock(&m_mutex);
        m_shortcuts = std::move(shortcuts);
    }
    void setLibraryError(int number)
    {
        QMutexLocker lock(&m_mutex);
        m_libraryError = number;
    }
    void setIcon(const QString& identifier, IconAnswer answer)
    {
        QMutexLocker lock(&m_mutex);
        m_icons[identifier] = std::move(answer);
    }
    // Runs look the shortcut up by identifier or name; the answer gets its name and input.
    void setRunAnswer(RunAnswer answer)
    {
        QMutexLocker lock(&m_mutex);
        m_runAnswer = std::move(answer);
    }

    // While held, every script waits before it is answered, until released one at a time.
    void hold() { m_held = true; }
    void releaseOne() { m_gate.release(); }
    void releaseAll()
    {
        m_held = false;
        m_gate.release(1000);
    }
    // Scripts that have reached the host (waiting at the gate or answered) since the last reset.
    int arrived() const { return m_arrived; }
    void resetArrived() { m_arrived = 0; }

    QStringList scripts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_scripts;
    }
    // The identifiers of the icon requests, in order.
    QStringList iconRequests() const
    {
        QStringList out;
        for (const QString& s : scripts())
            if (s.startsWith(ShortcutsEventsBridge::iconScriptPrefix))
                out << unquote(QStringView(s).mid(ShortcutsEventsBridge::iconScriptPrefix.size())).value_or(QString());
        return out;
    }

    ScriptHostResult execute(const QString& source) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_scripts << source;
        }
        ++m_arrived;
        if (m_held)
            m_gate.acquire();
        QMutexLocker lock(&m_mutex);
        if (source == ShortcutsEventsBridge::libraryScript())
            return libraryReply();
        if (source.startsWith(ShortcutsEventsBridge::iconScriptPrefix)) {
            auto id = unquote(QStringView(source).mid(ShortcutsEventsBridge::iconScriptPrefix.size()));
            IconAnswer answer = id ? m_icons.value(*id) : IconAnswer{std::nullopt, -1728};
            if (answer.error)
                return ScriptHostResult::ofError(answer.error, QStringLiteral("Icon refused"));
            return ScriptHostResult::ofReply(answer.image ? EventDescriptor::data(DescriptorTypes::png, *answer.image)
                                                          : EventDescriptor::null());
        }
        for (const QString& prefix : {ShortcutsEventsBridge::runByIdentifierScriptPrefix, ShortcutsEventsBridge::runByNameScriptPrefix}) {
            if (!source.startsWith(prefix))
                continue;
            QStringView rest = QStringView(source).mid(prefix.size());
            qsizetype consumed = 0;
            auto target = unquote(rest, &consumed);
            if (!target)
                return ScriptHostResult::notAScript();
            std::optional<QString> input;
            rest = rest.mid(consumed);
            if (rest.startsWith(u" with input "))
                input = unquote(rest.mid(12));
            QString name = *target;
            if (prefix == ShortcutsEventsBridge::runByIdentifierScriptPrefix) {
                auto it = std::find_if(m_shortcuts.begin(), m_shortcuts.end(), [&](const FakeShortcut& s) { return s.identifier == *target; });
                if (it == m_shortcuts.end())
                    return ScriptHostResult::ofError(-1728, QStringLiteral("No such shortcut"));
                name = it->name;
            }
            return m_runAnswer ? m_runAnswer(name, input) : ScriptHostResult::ofReply(EventDescriptor::null());
        }
        return ScriptHostResult::ofError(-2741, QStringLiteral("Syntax error"));
    }

    // An AppleScript string literal at the start of the text.
    static std::optional<QString> unquote(QStringView text, qsizetype* consumed = nullptr)
    {
        if (!text.startsWith(u'"'))
            return std::nullopt;
        QString out;
        for (qsizetype i = 1; i < text.size(); ++i) {
            QChar c = text.at(i);
            if (c == u'\\' && i + 1 < text.size()) {
                out += text.at(++i);
            } else if (c == u'"') {
                if (consumed) *consumed = i + 1;
                return out;
            } else {
                out += c;
            }
        }
        return std::nullopt;
    }

private:
    ScriptHostResult libraryReply() const
    {
        if (m_libraryError)
            return ScriptHostResult::ofError(m_libraryError, QStringLiteral("Library refused"));
        QList<EventDescriptor> names, ids, subtitles, colors, inputs, counts, folderNames, memberships;
        QStringList folders;
        for (const FakeShortcut& s : m_shortcuts) {
            names << EventDescriptor::text(s.name);
            ids << EventDescriptor::text(s.identifier);
            subtitles << EventDescriptor::text(s.subtitle);
            colors << EventDescriptor::rgbColor(65535, 32768, 0);
            inputs << EventDescriptor::boolean(s.acceptsInput);
            counts << EventDescriptor::int32(s.actionCount);
            if (!s.folder.isEmpty() && !folders.contains(s.folder))
                folders << s.folder;
        }
        for (const QString& folder : folders) {
            folderNames << EventDescriptor::text(folder);
            QList<EventDescriptor> members;
            for (const FakeShortcut& s : m_shortcuts)
                if (s.folder == folder)
                    members << EventDescriptor::text(s.identifier);
            memberships << EventDescriptor::list(members);
        }
        return ScriptHostResult::ofReply(EventDescriptor::list(
            {EventDescriptor::list(names), EventDescriptor::list(ids), EventDescriptor::list(subtitles),
             EventDescriptor::list(colors), EventDescriptor::list(inputs), EventDescriptor::list(counts),
             EventDescriptor::list(folderNames), EventDescriptor::list(memberships)}));
    }

    mutable QMutex m_mutex;
    QList<FakeShortcut> m_shortcuts;
    int m_libraryError = 0;
    QHash<QString, IconAnswer> m_icons;
    RunAnswer m_runAnswer;
    QStringList m_scripts;
    std::atomic<bool> m_held{false};
    std::atomic<int> m_arrived{0};
    QSemaphore m_gate;
};

// Lets the event loop run until the condition holds or a few seconds pass.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}
