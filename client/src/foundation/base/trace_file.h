// A diagnostic trace file behind an 8192-byte buffer: created (or emptied) once, appended to whole lines at a
// time, written out when the buffer fills and when asked. Write errors are ignored: a trace never stops the
// program.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::base {

inline constexpr std::size_t TRACE_BUFFER_BYTES = 8192;

class TraceFile {
public:
    /// The file at `path`, created or emptied; none when it cannot be created.
    static std::unique_ptr<TraceFile> create(std::string const& path);
    ~TraceFile();
    TraceFile(TraceFile const&) = delete;
    TraceFile& operator=(TraceFile const&) = delete;

    void write(std::string_view text);
    void flush();

private:
    explicit TraceFile(std::FILE* file);
    std::FILE* m_file;
    std::string m_buffer;
};

/// Opens a trace file for an environment switch: none when the variable is absent (or not valid text) or the
/// file cannot be made.
std::unique_ptr<TraceFile> open_trace_file(std::optional<std::string> const& path);

}
