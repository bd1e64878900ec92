// The crash report: every crash, on any thread, is logged and shown in a modal error box.
#pragma once

#include <string>
#include <string_view>

namespace quellix::main {

inline constexpr char const* CRASH_BOX_CAPTION = "Zorvane: Quellix";

/// "Zorvane: Quellix has stopped.", a blank line, the report, a blank line, "Details are in " and the log
/// file's path (empty when there is no data folder).
std::string crash_box_text(std::string_view report, std::string_view log_path);

/// What standard error is told of a crash, for a player in a terminal (where no box may be shown, as over SSH):
/// "Zorvane: Quellix has stopped: " and the first line of the report's message, then "Details are in " and the
/// log file's path, each line ending in a line break.
std::string crash_summary_text(std::string_view report, std::string_view log_path);

/// Shows the box; returns when it is closed. Tests replace it so that nothing ever blocks.
using CrashBoxSink = void (*)(std::string_view caption, std::string_view text);

/// Makes report_crash the process's crash hook, for panics, std::terminate and (as a last log line) fatal
/// signals. `log_path` is named in the box.
void install_crash_report(std::string log_path, CrashBoxSink box);

/// The crash hook: logs the report at error level (target "quellixclient"), writes its summary to standard error
/// when the log is a file, and shows the box.
void report_crash(std::string_view report);

}
