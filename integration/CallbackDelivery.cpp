#include "integration/CallbackDelivery.h"

#include "integration/ShortcutRunner.h"
#include "platform/SingleInstance.h"

#include <QPointer>
#include <QTimer>

namespace CallbackDelivery {

SingleInstance::Role start(SingleInstance& instance, const QStringList& arguments, ShortcutRunner& runner)
{
    const SingleInstance::Role role = instance.start(arguments);
    if (role == SingleInstance::Role::Forwarded || role == SingleInstance::Role::HandOverFailed)
        return role;
    QObject::connect(&instance, &SingleInstance::messageReceived, &runner, &ShortcutRunner::handleCallbackURL);
    // From the event loop, once the window and its banner exist: a run reported by the URL
    // that started the program is shown like any later one.
    QTimer::singleShot(0, &runner, [runner = QPointer<ShortcutRunner>(&runner), arguments] {
        for (const QString& argument : arguments)
            if (runner)
                runner->handleCallbackURL(argument);
    });
    return role;
}

} // namespace CallbackDelivery
