// The buffered trace file, and what it tells the log of a pipe that does not keep up or whose reader has gone.
#include "platform/trace_file.h"

#include "platform/platform_log_targets.h"

#include <utility>

namespace quellix::platform {

base::Result<std::unique_ptr<TraceFile>, std::error_code> TraceFile::create(std::filesystem::path path)
{
    // TRY returns the open error to the caller at once, so no TraceFile exists for a path that
    // cannot be opened.
    auto fd = TRY(open_own_file(path, OwnFileUse::Truncate, OwnFileKinds::AlsoStreams));
    return std::unique_ptr<TraceFile>(new TraceFile(LineStream(std::move(fd)), std::move(path)));
}

TraceFile::TraceFile(LineStream stream, std::filesystem::path path)
    : m_stream(std::move(stream))
    , m_path(std::move(path))
{
    m_buffer.reserve(TRACE_BUFFER_BYTES);
}

TraceFile::~TraceFile()
{
    // Buffered rows go out first, so the left-out count reported next covers this last write too.
    flush();
    report_left_out();
}

void TraceFile::write(std::string_view rows)
{
    if (m_stopped)
        return;
    // If the limit were 16 bytes, with 10 buffered, 8 new bytes flush the 10 first and are then
    // buffered alone.
    if (m_buffer.size() + rows.size() > TRACE_BUFFER_BYTES)
        flush();
    // Rows as large as the whole buffer bypass it. The second m_stopped test is needed because the
    // flush above may have stopped the file on a broken pipe.
    if (rows.size() >= TRACE_BUFFER_BYTES)
        write_out(rows);
    else if (!m_stopped)
        m_buffer.append(rows);
}

void TraceFile::flush()
{
    if (!m_buffer.empty())
        write_out(m_buffer);
    m_buffer.clear();
}

void TraceFile::write_out(std::string_view rows)
{
    if (m_stopped)
        return;
    // One write, which never waits: a pipe takes what it has room for.
    auto const written = m_stream.write(rows);
    if (!written.error) {
        report_left_out();
        return;
    }
    if (written.error == std::errc::resource_unavailable_try_again) {
        // The warning comes once per run of dropped rows; a successful write reports the total and
        // resets the count.
        if (m_left_out == 0 && written.left_out > 0)
            PLATFORM_LOG.warn("The trace {} is not read as fast as it is written: rows are left out until its reader "
                              "catches up",
                m_path.string());
        m_left_out += written.left_out;
        return;
    }
    if (written.error == std::errc::broken_pipe) {
        report_left_out();
        PLATFORM_LOG.warn(
            "The trace {} is no longer read (its reader has gone): nothing more is written to it", m_path.string());
        m_stopped = true;
        // Swapping with an empty string frees the buffer's reserved memory, which clear would
        // keep.
        std::string().swap(m_buffer);
    }
    // Any other failure loses these rows only; the next are tried.
}

void TraceFile::report_left_out()
{
    if (m_left_out == 0)
        return;
    PLATFORM_LOG.info(
        "{} rows were left out of the trace {} while its reader did not keep up", m_left_out, m_path.string());
    m_left_out = 0;
}

std::unique_ptr<TraceFile> create_trace_file(std::filesystem::path const& path)
{
    auto created = TraceFile::create(path);
    if (!created) {
        PLATFORM_LOG.warn("The trace {} is not written: {}", path.string(), created.error().message());
        return nullptr;
    }
    return std::move(created.value());
}

std::unique_ptr<TraceFile> open_trace_file(std::optional<std::string> const& path)
{
    // An absent or empty path means no trace is wanted, and nothing is logged.
    if (!path || path->empty())
        return nullptr;
    return create_trace_file(*path);
}

}
