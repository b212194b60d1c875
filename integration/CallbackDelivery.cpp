#include "integration/CallbackDelivery.h"

#include "integration/ShortcutRunner.h"
#include "platform/SingleInstance.h"

namespace CallbackDelivery {

bool start(SingleInstance& instance, const QStringList& arguments, ShortcutRunner& runner)
{
    if (instance.start(arguments) == SingleInstance::Role::Forwarded)
        return false;
    QObject::connect(&instance, &SingleInstance::messageReceived, &runner, &ShortcutRunner::handleCallbackURL);
    for (const QString& argument : arguments)
        runner.handleCallbackURL(argument);
    return true;
}

} // namespace CallbackDelivery
