// The terminal's interrupt (SIGINT) and the terminate signal (SIGTERM) as a request to quit, handled like the
// close of the program's window rather than by dying on the spot: the session says goodbye and the config is
// saved.
#pragma once

#include <functional>

namespace quellix::platform {

/// Catches SIGINT and SIGTERM from now on, whatever their disposition was before: a program started in the
/// background of a script begins with the interrupt ignored, and a user who sends it still means "quit". Each
/// signal is reported through the quit handler on the thread "quit-signals" (the signal handler itself only
/// writes a byte to a pipe). Call on the main thread before other threads start; later calls install the
/// handlers again and start nothing new.
void watch_quit_signals();

/// What a quit signal does, called on the signal thread once per signal. Signals that came while no handler was
/// set are handed to the next handler set, at once on the caller's thread. An empty function drops the handler.
void set_quit_handler(std::function<void()> handler);

}
