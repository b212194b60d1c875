#pragma once

// The application entry: creates the Qt application and the library window.

#include <QString>

namespace PavorinApp {
int run(int argc, char* argv[]);
// Ends the work that runs beside the main thread, waiting for the script the bridge's queue
// runs, while the program's static objects it uses still exist. `run` calls it at its end.
void stopBackgroundWork();
// What happens when the store cannot be opened: the message in a dialog, then the process ends
// with a failure status. Does not return.
[[noreturn]] void stopOnStoreError(const QString& message);
}
