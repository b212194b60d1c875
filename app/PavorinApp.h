#pragma once

// The application entry: creates the Qt application and the library window.

#include <QString>

namespace PavorinApp {
int run(int argc, char* argv[]);
// What happens when the store cannot be opened: the message in a dialog, then the process ends
// with a failure status. Does not return.
[[noreturn]] void stopOnStoreError(const QString& message);
}
