// A diagnostic trace file behind an 8192-byte buffer: created (or emptied) once, appended to whole lines at a
// time, written out when the buffer fills and when asked. Write errors are ignored: a trace never stops the
// program.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace quellix::base {

inline constexpr std::size_t TRACE_BUFFER_BYTES = 8192;

class TraceFile {
public:
    /// Takes over an open file (nullptr gives none); the platform opens it (platform::create_trace_file).
    static std::unique_ptr<TraceFile> adopt(std::FILE* file);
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

}
