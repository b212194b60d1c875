#pragma once

// The application entry: creates the Qt application and the library window.

#include <QString>

#include <chrono>

namespace PavorinApp {
int run(int argc, char* argv[]);
// How long quitting waits for a script that was asked to cancel.
inline constexpr std::chrono::milliseconds quitGrace{1500};
// Ends the work that runs beside the main thread while the program's static objects it uses
// still exist: the bridge's waiting scripts are dropped, the running one is cancelled and
// waited for at most quitGrace. Gives false when a script still runs then (it is abandoned).
bool stopBackgroundWork();
// What `run` does once the event loop has ended: stopBackgroundWork(), and when that leaves a
// script running, the process ends at once with `status` (no exit handlers, no static
// destructors). Otherwise gives `status` back.
int finish(int status);
// What a start says when Pavorin runs already but did not take the start's callback URLs in
// time; the start then ends with a failure status.
QString handOverFailedMessage();
// What happens when the store cannot be opened: the message in a dialog, then the process ends
// with a failure status. Does not return.
[[noreturn]] void stopOnStoreError(const QString& message);
}
