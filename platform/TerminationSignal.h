#pragma once

// A request from outside to end the program (SIGTERM at logout or from `kill`, SIGINT from a
// terminal's Ctrl+C, SIGHUP when the terminal closes) ends it the way quitting does: the event
// loop ends, and what follows it (the last save, the background work's end, the preferences'
// last write) runs as after any quit. Without it those signals kill the process on the spot.

#include <functional>

namespace TerminationSignal {

// From now on each such signal calls `quit` from the event loop (once per signal received);
// the signals' default action is restored by stop(). Call on the main thread once the
// application object exists.
void install(std::function<void()> quit);
void stop();

} // namespace TerminationSignal
