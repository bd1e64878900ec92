// A diagnostic trace file (the simulation, frame, draw and control traces, the latency probe's CSV) behind an
// 8192-byte buffer: created (or emptied) once, appended to whole rows at a time, written out when the buffer fills
// and when asked. A trace never stops or holds the program: a failed write loses its rows, and a named pipe whose
// reader does not keep up, or has gone, is written as LineStream writes it.
#pragma once

#include "base/result.h"
#include "platform/file_io.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quellix::platform {

inline constexpr std::size_t TRACE_BUFFER_BYTES = 8192;

/// Not safe to share between threads: each trace keeps its file behind its own lock.
class TraceFile {
public:
    /// The trace at `path`, created or emptied, as open_own_file opens it (a named pipe that a program reads, a
    /// terminal or a device taken too): a trace tells what the player did and when, and is its owner's only.
    static base::Result<std::unique_ptr<TraceFile>, std::error_code> create(std::filesystem::path path);
    ~TraceFile();
    TraceFile(TraceFile const&) = delete;
    TraceFile& operator=(TraceFile const&) = delete;

    /// Whole rows, each ending in a line feed.
    void write(std::string_view rows);
    void flush();

private:
    TraceFile(LineStream stream, std::filesystem::path path);
    void write_out(std::string_view rows);
    void report_left_out();

    LineStream m_stream;
    std::filesystem::path m_path;
    std::string m_buffer;
    /// Rows left out since the last that its reader took; the log says when they begin and, once a row goes through
    /// again or the trace ends, how many they were.
    uint64_t m_left_out { 0 };
    /// The reader has gone: nothing more is written.
    bool m_stopped { false };
};

/// TraceFile::create, or none after one warning that names the path and says why.
std::unique_ptr<TraceFile> create_trace_file(std::filesystem::path const& path);

/// The trace file an environment switch names: none when the variable is absent (or not valid text) or empty, or
/// when the file cannot be opened.
std::unique_ptr<TraceFile> open_trace_file(std::optional<std::string> const& path);

}
