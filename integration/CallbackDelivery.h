#pragma once

// How callback URLs reach the runner: the system starts Pavorin with the URL as an argument.
// A start while Pavorin runs hands its arguments to the running instance and should quit; the
// running instance passes every URL it is given, at its own start or later, to the runner.

#include "platform/SingleInstance.h"

#include <QStringList>

class ShortcutRunner;

namespace CallbackDelivery {

// Call once at start-up with the program's arguments (without the program's own name), after
// the application object exists. Forwarded: another instance took the arguments; exit now.
// HandOverFailed: another instance runs but did not take them; exit with a failure.
// Primary or Failed: this is the instance that runs (or no other could be reached); its own
// arguments (from the event loop, so that the window made meanwhile shows their outcome) and
// every later start's are handed to the runner, and `instance` must live as long as the program.
SingleInstance::Role start(SingleInstance& instance, const QStringList& arguments, ShortcutRunner& runner);

} // namespace CallbackDelivery
