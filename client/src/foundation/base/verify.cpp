// The panic path: report once through the hook, then end the thread or the program.
#include "base/verify.h"

#include "base/thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <thread>

namespace quellix::base {

namespace {

std::atomic<PanicHook> g_panic_hook { nullptr };
std::atomic<std::thread::id> g_main_thread_id {};
thread_local bool t_panicking = false;
thread_local std::string t_panic_report;

void default_panic_hook(std::string_view report)
{
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}

void set_panic_hook(PanicHook hook) { g_panic_hook.store(hook); }

std::string format_panic_report(std::source_location location, std::string_view message)
{
    std::string report = fmt::format("panicked at {}:{}:{}", location.file_name(), location.line(), location.column());
    if (!message.empty()) {
        report += ":\n";
        report += message;
    }
    return report;
}

void mark_main_thread() { g_main_thread_id.store(std::this_thread::get_id()); }

bool is_main_thread() { return std::this_thread::get_id() == g_main_thread_id.load(); }

std::string const& current_thread_panic_report() { return t_panic_report; }

void panic(std::string_view message, std::source_location location)
{
    // A panic while reporting a panic (the hook itself broke) must not recurse.
    if (t_panicking)
        std::abort();
    t_panicking = true;

    auto const report = format_panic_report(location, message);
    t_panic_report = report;
    auto hook = g_panic_hook.load();
    (hook ? hook : default_panic_hook)(report);

    // Before the entry marks its thread every crash ends the program: there is no worker to end alone.
    if (g_main_thread_id.load() == std::thread::id {} || is_main_thread())
        std::_Exit(PANIC_EXIT_STATUS);
    end_current_thread();
}

}
