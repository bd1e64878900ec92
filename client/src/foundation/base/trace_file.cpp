// The buffered trace file.
#include "base/trace_file.h"

namespace quellix::base {

// A null file gives no TraceFile, so callers can pass the platform's open result straight in and
// test the pointer.
std::unique_ptr<TraceFile> TraceFile::adopt(std::FILE* file)
{
    if (!file)
        return nullptr;
    return std::unique_ptr<TraceFile>(new TraceFile(file));
}

TraceFile::TraceFile(std::FILE* file)
    : m_file(file)
{
    m_buffer.reserve(TRACE_BUFFER_BYTES);
}

// Flushing first sends the buffered lines to the file before fclose gives it up.
TraceFile::~TraceFile()
{
    flush();
    std::fclose(m_file);
}

// Flushing before an overflow keeps the text in order. With 8000 bytes buffered and 300 arriving,
// the 8000 go out and the 300 stay buffered. A text of 8192 bytes or more skips the buffer and
// goes out at once.
void TraceFile::write(std::string_view text)
{
    if (m_buffer.size() + text.size() > TRACE_BUFFER_BYTES)
        flush();
    if (text.size() >= TRACE_BUFFER_BYTES) {
        (void)std::fwrite(text.data(), 1, text.size(), m_file);
        (void)std::fflush(m_file);
        return;
    }
    m_buffer.append(text);
}

void TraceFile::flush()
{
    if (!m_buffer.empty())
        (void)std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
    m_buffer.clear();
    (void)std::fflush(m_file);
}

}
