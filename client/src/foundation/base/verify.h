// QX_VERIFY: the always-on invariant check, and panic(), the one way the program reports a broken invariant.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace quellix::base {

/// Receives the text of a crash report on the crashing thread. Installed once logging is set up.
using PanicHook = void (*)(std::string_view report);

/// Replaces the process-wide panic hook; nullptr restores the default (the plain report on stderr).
void set_panic_hook(PanicHook hook);

/// "panicked at file:line:column", then ":", a line break and the message when there is one.
std::string format_panic_report(std::source_location location, std::string_view message);

/// Reports a crash through the hook, then ends the crashing thread: a crash on the main thread ends the
/// program with PANIC_EXIT_STATUS, a crash on any other thread ends only that thread.
[[noreturn]] void panic(std::string_view message, std::source_location location = std::source_location::current());

/// The report of the crash the calling thread is ending with; empty when it has not crashed. Lets code that
/// notices the unwinding (a guard's destructor) hand the report on.
std::string const& current_thread_panic_report();

/// Exit status of a program ended by a crash on its main thread (EX_SOFTWARE: internal software error).
inline constexpr int PANIC_EXIT_STATUS = 70;

/// Marks the calling thread as the program's main thread. Called first thing by the entry.
void mark_main_thread();
bool is_main_thread();

}

#define QX_VERIFY(condition)                                                                                           \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::quellix::base::panic("assertion failed: " #condition);                                                   \
    } while (0)

#define QX_VERIFY_MSG(condition, message)                                                                              \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::quellix::base::panic(message);                                                                           \
    } while (0)

#define QX_UNREACHABLE() ::quellix::base::panic("entered unreachable code")
