/*
 * Starts library shortcuts through the bridge and keeps two pieces of state for observers: the set
 * of identifiers now running and the latest outcome. A run adds its identifier, records itself on
 * the item and returns; the bridge's result later passes through publish() and takes the
 * identifier out again. Callback URLs join at publish() too, but leave the running set alone.
 * Opening a shortcut in the Shortcuts app touches neither.
 */
#include "integration/ShortcutRunner.h"

#include "integration/CallbackURL.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/ShortcutItem.h"
#include "platform/Workspace.h"

ShortcutRunner& ShortcutRunner::shared()
{
    // Never deleted, so the reference stays valid even while statics are destroyed at exit.
    static ShortcutRunner* runner = new ShortcutRunner(nullptr, {});
    return *runner;
}

ShortcutRunner::ShortcutRunner(ShortcutsEventsBridge* bridge, OpenURL openURL, QObject* parent)
    : QObject(parent)
    , m_bridge(bridge)
    , m_openURL(std::move(openURL))
{
}

ShortcutsEventsBridge& ShortcutRunner::bridge() const
{
    return m_bridge ? *m_bridge : ShortcutsEventsBridge::shared();
}

void ShortcutRunner::run(ShortcutItem& item, const std::optional<QString>& input)
{
    // Only these two values cross the wait: the item may change or go meanwhile.
    const QString identifier = item.identifier();
    const QString name = item.name();

    // Entered before the bridge is called, so that even a result delivered at once finds its entry
    // to remove.
    m_runningIdentifiers.insert(identifier);
    emit runningIdentifiersChanged();
    item.setLastRunAt(QDateTime::currentDateTimeUtc());
    // Counted at the start, so a run that fails counts as well.
    item.setRunCount(item.runCount() + 1);
    if (ObjectContext* context = item.context())
        context->trySave();

    bridge().run(identifier, name, input, this, [this, identifier, name](ShortcutsEventsBridge::RunResult result) {
        if (result.ok())
            publish(name, result.value(), std::nullopt);
        else
            publish(name, std::nullopt, result.error().description());
        // Removed after publishing: a directly connected slot on latestOutcomeChanged still sees
        // this identifier as running.
        m_runningIdentifiers.remove(identifier);
        emit runningIdentifiersChanged();
    });
}

void ShortcutRunner::publish(const QString& shortcutName, std::optional<QString> output, std::optional<QString> error)
{
    m_latestOutcome = Outcome{QUuid::createUuid(), shortcutName, std::move(output), std::move(error),
                              QDateTime::currentDateTimeUtc()};
    emit latestOutcomeChanged();
}

void ShortcutRunner::handleCallbackURL(const QString& url)
{
    auto callback = CallbackURL::parse(url);
    if (!callback)
        return;
    publish(callback->shortcutName, callback->output, callback->error);
}

QUrl ShortcutRunner::openShortcutURL(const QString& name)
{
    // Everything but the unreserved characters is encoded, "&", "=" and "+" included, so the
    // Shortcuts app reads the name back unchanged.
    QByteArray encoded = "shortcuts://open-shortcut?name=" + QUrl::toPercentEncoding(name);
    // The bytes are already encoded and must not be encoded again: "A&B" arrives here as
    // "name=A%26B".
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void ShortcutRunner::openInShortcuts(const ShortcutItem& item)
{
    QUrl url = openShortcutURL(item.name());
    // Whether the system managed to open it is not looked at.
    if (m_openURL)
        m_openURL(url);
    else
        Workspace::shared().openURL(url);
}
