// Wiring of the crash report into the panic path, the terminate handler and the fatal-signal handlers.
#include "main/crash_report.h"

#include "base/verify.h"
#include "main/main_log_targets.h"
#include "platform/fatal_signals.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <mutex>

namespace quellix::main {

namespace {

// Written once at install, before any thread could crash, and only read afterwards.
std::string g_log_path;
std::atomic<CrashBoxSink> g_box { nullptr };

[[noreturn]] void on_terminate()
{
    std::string message = "terminate called without an active exception";
    if (auto const exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (std::exception const& error) {
            message = fmt::format("uncaught exception: {}", error.what());
        } catch (...) {
            message = "uncaught exception of unknown type";
        }
    }
    // The runtime is past saving here: report, then end the program whatever thread this is.
    report_crash("panicked at an unknown location:\n" + message);
    std::_Exit(base::PANIC_EXIT_STATUS);
}

}

std::string crash_box_text(std::string_view report, std::string_view log_path)
{
    return fmt::format("Zorvane: Quellix has stopped.\n\n{}\n\nDetails are in {}", report, log_path);
}

std::string crash_summary_text(std::string_view report, std::string_view log_path)
{
    // The report is "panicked at <location>:", a line break and the message; the location is for the log.
    auto message = report;
    if (auto const location_end = message.find('\n'); location_end != std::string_view::npos)
        message.remove_prefix(location_end + 1);
    message = message.substr(0, message.find('\n'));
    return fmt::format("Zorvane: Quellix has stopped: {}\nDetails are in {}\n", message, log_path);
}

void install_crash_report(std::string log_path, CrashBoxSink box)
{
    g_log_path = std::move(log_path);
    g_box.store(box);
    base::set_panic_hook(report_crash);
    std::set_terminate(on_terminate);
    platform::install_fatal_signal_handlers();
}

void report_crash(std::string_view report)
{
    QUELLIXCLIENT_LOG.error("{}", report);
    // Without a log file the record above went to standard error already.
    if (!g_log_path.empty()) {
        auto const summary = crash_summary_text(report, g_log_path);
        std::fwrite(summary.data(), 1, summary.size(), stderr);
        std::fflush(stderr);
    }
    if (auto const box = g_box.load())
        box(CRASH_BOX_CAPTION, crash_box_text(report, g_log_path));
}

}
