// File reads and writes on POSIX descriptors, which give the flush to disk and the permission bits at creation
// that the standard streams do not.
#include "platform/file_io.h"

#include "platform/platform_log_targets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quellix::platform {

std::error_code last_error() { return { errno, std::generic_category() }; }

namespace {

/// What replace_file adds to the name of the file it replaces for its new file: the writer's process id follows.
constexpr std::string_view TEMPORARY_MARK = ".tmp-";
/// Digits of the longest process id.
constexpr std::size_t MAX_PROCESS_ID_DIGITS = 10;

/// The process id in a name replace_file gave its new file ("quellix_config.json.tmp-4242"), none for another name.
std::optional<pid_t> temporary_file_writer(std::string_view name)
{
    auto const mark = name.rfind(TEMPORARY_MARK);
    if (mark == std::string_view::npos || mark == 0)
        return std::nullopt;
    auto const digits = name.substr(mark + TEMPORARY_MARK.size());
    if (digits.empty() || digits.size() > MAX_PROCESS_ID_DIGITS
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint64_t id = 0;
    for (char const c : digits)
        id = id * 10 + static_cast<uint64_t>(c - '0');
    if (id == 0 || id > static_cast<uint64_t>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    return static_cast<pid_t>(id);
}

/// True while a process with this id runs (also one of another user, which the signal may not reach).
bool process_runs(pid_t id) { return ::kill(id, 0) == 0 || errno == EPERM; }

class NotOwnFileCategory final : public std::error_category {
public:
    char const* name() const noexcept override { return "not own file"; }

    // Said after the path: "chat.log: a symbolic link, which is not written through".
    std::string message(int code) const override
    {
        switch (static_cast<NotOwnFile>(code)) {
        case NotOwnFile::Link:
            return "a symbolic link, which is not written through";
        case NotOwnFile::OtherNames:
            return "a file with other names (hard links), which is not written through";
        case NotOwnFile::OtherOwner:
            return "a file of another user";
        case NotOwnFile::Folder:
            return "a folder, not a file";
        case NotOwnFile::Pipe:
            return "a named pipe, not a file";
        case NotOwnFile::UnreadPipe:
            return "a named pipe that nothing reads";
        case NotOwnFile::OtherKind:
            return "a device or a socket, not a file";
        }
        return "not a file of this program";
    }

    std::error_condition default_error_condition(int code) const noexcept override
    {
        switch (static_cast<NotOwnFile>(code)) {
        case NotOwnFile::Link:
            return std::errc::too_many_symbolic_link_levels;
        case NotOwnFile::Folder:
            return std::errc::is_a_directory;
        case NotOwnFile::UnreadPipe:
            return std::errc::no_such_device_or_address;
        default:
            return std::errc::invalid_argument;
        }
    }
};

std::error_code write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

/// How much of `bytes` a descriptor that may not block took, and the error that stopped it (none when it took
/// all): resource_unavailable_try_again when it had no more room.
std::pair<std::size_t, std::error_code> write_some(int fd, std::string_view bytes)
{
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        auto const written = ::write(fd, bytes.data() + taken, bytes.size() - taken);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return { taken, last_error() };
        }
        taken += static_cast<std::size_t>(written);
    }
    return { taken, {} };
}

// A write to a pipe whose reader has gone raises SIGPIPE, which ends the program. Held back on the writing thread
// while it writes, the write fails with EPIPE instead, and the signal it raised is taken off that thread before it
// is let through again; one that was waiting before stays.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_was_pending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        m_held = ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before) == 0;
    }
    ~PipeSignalHeld()
    {
        if (!m_held)
            return;
        if (m_raised && !m_was_pending) {
            int const saved = errno;
            struct timespec const no_wait {};
            while (::sigtimedwait(&m_pipe, nullptr, &no_wait) < 0 && errno == EINTR) { }
            errno = saved;
        }
        ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    PipeSignalHeld(PipeSignalHeld const&) = delete;
    PipeSignalHeld& operator=(PipeSignalHeld const&) = delete;

    /// The write's error: a broken pipe raised the signal.
    void saw(std::error_code const& error)
    {
        if (error == std::errc::broken_pipe)
            m_raised = true;
    }

private:
    sigset_t m_pipe;
    sigset_t m_before;
    bool m_was_pending { false };
    bool m_held { false };
    bool m_raised { false };
};

/// Tries at most this often when the file is removed between the two opens of open_own_file.
constexpr int OWN_FILE_OPEN_TRIES = 4;

/// What an open that failed with `error` met at `path`, where the failure means that the path names no file of the
/// program's: the lstat only names it, the open's flags already kept it from being written.
std::error_code failed_open(std::filesystem::path const& path, int error)
{
    struct stat named { };
    bool const known = ::lstat(path.c_str(), &named) == 0;
    switch (error) {
    case ELOOP:
        // O_NOFOLLOW's answer to a link at the end of the path; a loop of links further up is left as it is.
        if (known && S_ISLNK(named.st_mode))
            return NotOwnFile::Link;
        break;
    case EISDIR:
        return NotOwnFile::Folder;
    case ENXIO:
        // A pipe opened for writing without waiting has no reader; a socket cannot be opened at all.
        if (known && S_ISFIFO(named.st_mode))
            return NotOwnFile::UnreadPipe;
        if (known && S_ISSOCK(named.st_mode))
            return NotOwnFile::OtherKind;
        break;
    default:
        break;
    }
    return { error, std::generic_category() };
}

/// Why the open file with this status is not the program's to write, where `kinds` is what it takes; none when it is.
std::optional<NotOwnFile> refusal_of(struct stat const& status, OwnFileKinds kinds)
{
    auto const mode = status.st_mode;
    if (S_ISREG(mode)) {
        if (status.st_nlink > 1)
            return NotOwnFile::OtherNames;
        if (status.st_uid != ::geteuid())
            return NotOwnFile::OtherOwner;
        return std::nullopt;
    }
    if (S_ISDIR(mode))
        return NotOwnFile::Folder;
    bool const streams = kinds == OwnFileKinds::AlsoStreams;
    if (S_ISFIFO(mode))
        return streams ? std::nullopt : std::optional(NotOwnFile::Pipe);
    if (S_ISCHR(mode))
        return streams ? std::nullopt : std::optional(NotOwnFile::OtherKind);
    return NotOwnFile::OtherKind;
}

/// Makes a finished rename survive a power loss.
void sync_folder(std::filesystem::path const& folder)
{
    Descriptor const fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

}

std::error_category const& not_own_file_category()
{
    static NotOwnFileCategory const category;
    return category;
}

std::error_code make_error_code(NotOwnFile why) { return { static_cast<int>(why), not_own_file_category() }; }

Descriptor::Descriptor(Descriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::error_code Descriptor::close()
{
    int const fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0 ? std::error_code {} : last_error();
}

int Descriptor::release() { return std::exchange(m_fd, -1); }

namespace {

/// The lines of `text`: its line feeds, and a last line without one.
std::size_t count_lines(std::string_view text)
{
    auto const feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

/// Where the line that holds byte `at` of `text` begins.
std::size_t line_start(std::string_view text, std::size_t at)
{
    if (at == 0)
        return 0;
    auto const feed = text.rfind('\n', at - 1);
    return feed == std::string_view::npos ? 0 : feed + 1;
}

bool is_regular_file(int fd)
{
    struct stat status { };
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}

LineStream::LineStream(Descriptor fd)
    : m_fd(std::move(fd))
    , m_regular(is_regular_file(m_fd.get()))
{
}

LinesWritten LineStream::write(std::string_view lines)
{
    if (m_regular) {
        // A disk takes everything, or fails; what failed leaves out the lines from the one it cut.
        auto const [taken, error] = write_some(m_fd.get(), lines);
        return { error ? count_lines(lines.substr(line_start(lines, taken))) : 0, error };
    }
    PipeSignalHeld held;
    // The rest of a line the reader took in part goes first, so that it never reads half a line and then another.
    if (!m_unwritten.empty()) {
        auto const [taken, error] = write_some(m_fd.get(), m_unwritten);
        held.saw(error);
        m_unwritten.erase(0, taken);
        if (error && error != std::errc::resource_unavailable_try_again)
            m_unwritten.clear();
        if (error)
            return { count_lines(lines), error };
    }
    auto const [taken, error] = write_some(m_fd.get(), lines);
    held.saw(error);
    if (!error)
        return {};
    std::size_t const start = line_start(lines, taken);
    if (error != std::errc::resource_unavailable_try_again || start == taken)
        return { count_lines(lines.substr(start)), error };
    // A line taken in part is finished before anything else: its rest is kept (bounded by one line), and nothing
    // more is taken until the reader has it. The lines after it are left out.
    auto const rest = lines.substr(taken);
    auto const feed = rest.find('\n');
    auto const rest_of_line = feed == std::string_view::npos ? rest.size() : feed + 1;
    m_unwritten.assign(rest.substr(0, rest_of_line));
    auto const after = rest.substr(rest_of_line);
    return { count_lines(after), after.empty() ? std::error_code {} : error };
}

base::Result<Descriptor, std::error_code> open_own_file(
    std::filesystem::path const& path, OwnFileUse use, OwnFileKinds kinds)
{
    int const access = use == OwnFileUse::Keep ? O_RDWR : O_WRONLY | (use == OwnFileUse::Append ? O_APPEND : 0);
    // Never emptied by the open itself (O_TRUNC): only once the file is known to be the program's. Never waiting:
    // a pipe without a reader fails at once rather than holding the caller until one comes.
    int const flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < OWN_FILE_OPEN_TRIES; ++attempt) {
        // O_EXCL creates a file of the program's own or nothing: it neither follows a link nor opens what is there.
        bool created = true;
        int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, static_cast<mode_t>(PRIVATE_FILE_MODE));
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(path.c_str(), flags);
            // Removed between the two opens: created again.
            if (fd < 0 && errno == ENOENT)
                continue;
        }
        if (fd < 0)
            return base::Unexpected(failed_open(path, errno));
        Descriptor file(fd);
        struct stat status { };
        if (::fstat(fd, &status) != 0)
            return base::Unexpected(last_error());
        if (auto const refused = refusal_of(status, kinds))
            return base::Unexpected(make_error_code(*refused));
        if (!S_ISREG(status.st_mode))
            return file;
        if (use == OwnFileUse::Truncate && !created && ::ftruncate(fd, 0) != 0)
            return base::Unexpected(last_error());
        // The creation bits less the umask, or the bits of a file an earlier run (or an earlier version) left: the
        // program's own files are its owner's only either way.
        if ((status.st_mode & 07777) != PRIVATE_FILE_MODE)
            (void)::fchmod(fd, static_cast<mode_t>(PRIVATE_FILE_MODE));
        return file;
    }
    return base::Unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

base::Result<ChunkedRead, std::error_code> read_file_chunks(
    std::filesystem::path const& path, uint64_t max_bytes, std::function<bool(std::string_view)> const& chunk)
{
    // Without blocking, so that a named pipe put where a file belongs cannot hang the caller; only regular
    // files are read.
    Descriptor const fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return base::Unexpected(last_error());
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        return base::Unexpected(last_error());
    if (!S_ISREG(status.st_mode))
        return base::Unexpected(std::make_error_code(std::errc::invalid_argument));
    ChunkedRead summary;
    char buffer[65536];
    while (true) {
        uint64_t const room = max_bytes - summary.bytes;
        // One byte past the cap tells whether more follows.
        std::size_t const wanted = room < sizeof buffer ? static_cast<std::size_t>(room) + 1 : sizeof buffer;
        auto const got = ::read(fd.get(), buffer, wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return base::Unexpected(last_error());
        }
        if (got == 0)
            return summary;
        auto taken = static_cast<std::size_t>(got);
        if (taken > room) {
            taken = static_cast<std::size_t>(room);
            summary.more = true;
        }
        summary.bytes += taken;
        if (taken > 0 && !chunk(std::string_view(buffer, taken)))
            return summary;
        if (summary.more)
            return summary;
    }
}

namespace {

/// The first `max_bytes` of the file, and whether more followed.
base::Result<std::pair<std::string, bool>, std::error_code> read_head(
    std::filesystem::path const& path, std::size_t max_bytes)
{
    std::string bytes;
    auto const summary = TRY(read_file_chunks(path, max_bytes, [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
    }));
    return std::pair { std::move(bytes), summary.more };
}

}

base::Result<std::string, std::error_code> read_file_prefix(std::filesystem::path const& path, std::size_t max_bytes)
{
    return TRY(read_head(path, max_bytes)).first;
}

base::Result<std::string, std::error_code> read_file(std::filesystem::path const& path, std::size_t max_bytes)
{
    auto head = TRY(read_head(path, max_bytes));
    if (head.second)
        return base::Unexpected(std::make_error_code(std::errc::file_too_large));
    return std::move(head.first);
}

base::Result<void, std::error_code> exchange_paths(std::filesystem::path const& a, std::filesystem::path const& b)
{
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
        return base::Unexpected(last_error());
    sync_folder(a.parent_path());
    if (b.parent_path() != a.parent_path())
        sync_folder(b.parent_path());
    return {};
}

base::Result<void, std::error_code> replace_file(
    std::filesystem::path const& path, std::string_view bytes, unsigned mode, void (*before_rename)())
{
    // Beside the file, so the rename stays on one file system; the process id keeps two running clients apart, and
    // tells remove_leftover_temporary_files whether the writer still runs.
    auto temporary = path;
    temporary += std::string(TEMPORARY_MARK) + std::to_string(::getpid());
    // A file left by a crash of an earlier process with the same id is replaced, never written through: with
    // O_EXCL the new file is ours and gets exactly `mode`.
    ::unlink(temporary.c_str());
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!fd.valid())
        return base::Unexpected(last_error());
    auto error = write_all(fd.get(), bytes);
    if (!error && ::fsync(fd.get()) != 0)
        error = last_error();
    if (auto const close_error = fd.close(); !error)
        error = close_error;
    if (error) {
        ::unlink(temporary.c_str());
        return base::Unexpected(error);
    }
    if (before_rename != nullptr)
        before_rename();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = last_error();
        ::unlink(temporary.c_str());
        return base::Unexpected(error);
    }
    sync_folder(path.parent_path());
    return {};
}

std::size_t remove_leftover_temporary_files(std::filesystem::path const& folder)
{
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code status_error;
        if (entry->is_symlink(status_error) || !entry->is_regular_file(status_error))
            continue;
        auto const writer = temporary_file_writer(entry->path().filename().string());
        // A file of this process, or of one that still runs (another client on the same data folder), may be being
        // written right now.
        if (!writer || *writer == ::getpid() || process_runs(*writer))
            continue;
        if (std::filesystem::remove(entry->path(), status_error))
            ++removed;
    }
    return removed;
}

base::Result<void, std::error_code> copy_to_new_file(
    std::filesystem::path const& from, std::filesystem::path const& to, unsigned mode)
{
    Descriptor fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!fd.valid())
        return base::Unexpected(last_error());
    std::error_code error;
    auto const copied = read_file_chunks(from, std::numeric_limits<uint64_t>::max(), [&](std::string_view piece) {
        error = write_all(fd.get(), piece);
        return !error;
    });
    if (!copied)
        error = copied.error();
    if (!error && ::fsync(fd.get()) != 0)
        error = last_error();
    if (auto const close_error = fd.close(); !error)
        error = close_error;
    if (error) {
        ::unlink(to.c_str());
        return base::Unexpected(error);
    }
    return {};
}

base::Result<void, std::error_code> create_folders(std::filesystem::path const& folder, unsigned mode)
{
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return {};
    // Parents first, each with the same bits: a folder made for the program holds only the program's files.
    if (auto const parent = folder.parent_path(); !parent.empty() && parent != folder) {
        if (auto made = create_folders(parent, mode); !made)
            return made;
    }
    // Another process may make it at the same moment: what counts is that a folder is there afterwards.
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        return base::Unexpected(last_error());
    if (!std::filesystem::is_directory(folder, error))
        return base::Unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
    return {};
}

void keep_folder_private(std::filesystem::path const& folder)
{
    struct stat status { };
    // Not through a link: the folder itself is the one made private, and only when it is the user's own.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return;
    if ((status.st_mode & 077) != 0)
        ::chmod(folder.c_str(), status.st_mode & 0700);
}

bool only_owner_may_write(std::filesystem::path const& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 022) == 0;
}

base::Result<std::filesystem::path, std::error_code> create_unique_private_file(std::filesystem::path const& prefix)
{
    std::string name = prefix.string() + "XXXXXX";
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        return base::Unexpected(last_error());
    // mkostemp gives 0600 already; said again so that it never depends on the library.
    if (::fchmod(fd.get(), static_cast<mode_t>(PRIVATE_FILE_MODE)) != 0) {
        auto const error = last_error();
        ::unlink(name.c_str());
        return base::Unexpected(error);
    }
    return std::filesystem::path(std::move(name));
}

namespace {

std::string log_file_line(base::LogLevel level, std::string_view message)
{
    return base::format_log_line(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), level,
        PLATFORM_LOG.name(), message);
}

}

base::Result<std::unique_ptr<LogFile>, std::error_code> LogFile::create(
    std::filesystem::path path, std::filesystem::path rolled_path, uint64_t max_bytes)
{
    auto fd = TRY(open_own_file(path, OwnFileUse::Truncate, OwnFileKinds::RegularOnly));
    // Not through a link: remove takes the link itself away.
    std::error_code ignored;
    std::filesystem::remove(rolled_path, ignored);
    return std::unique_ptr<LogFile>(
        new LogFile(LineStream(std::move(fd)), std::move(path), std::move(rolled_path), max_bytes, Notes::InTheFile));
}

base::Result<std::unique_ptr<LogFile>, std::error_code> LogFile::open_appending(
    std::filesystem::path path, std::filesystem::path rolled_path, uint64_t max_bytes)
{
    LineStream stream(TRY(open_own_file(path, OwnFileUse::Append, OwnFileKinds::AlsoStreams)));
    struct stat status { };
    bool const regular = stream.regular() && ::fstat(stream.descriptor(), &status) == 0;
    std::unique_ptr<LogFile> file(new LogFile(std::move(stream), std::move(path), std::move(rolled_path),
        regular ? max_bytes : std::numeric_limits<uint64_t>::max(), Notes::InTheProgramLog));
    // What earlier runs wrote counts: the file rolls once it holds `max_bytes`, whoever wrote them.
    file->m_written = regular ? static_cast<uint64_t>(status.st_size) : 0;
    return file;
}

LogFile::LogFile(
    LineStream stream, std::filesystem::path path, std::filesystem::path rolled_path, uint64_t max_bytes, Notes notes)
    : m_stream(std::move(stream))
    , m_path(std::move(path))
    , m_rolled_path(std::move(rolled_path))
    , m_max_bytes(max_bytes)
    , m_notes(notes)
{
}

LogFile::~LogFile() = default;

int LogFile::signal_safe_descriptor() const { return m_stream.descriptor(); }

std::error_code LogFile::write_now(std::string_view line)
{
    auto const written = m_stream.write(line);
    if (!written.error && m_stream.regular())
        m_written += line.size();
    return written.error;
}

void LogFile::note(base::LogLevel level, std::string const& message)
{
    // The program's own log cannot note into itself through the logger, whose lock its writes run under.
    if (m_notes == Notes::InTheFile)
        (void)write_now(log_file_line(level, message));
    else if (level == base::LogLevel::Warn)
        PLATFORM_LOG.warn("{}: {}", m_path.string(), message);
    else
        PLATFORM_LOG.info("{}: {}", m_path.string(), message);
}

void LogFile::roll()
{
    auto const stop = [&](std::error_code const& error) {
        note(base::LogLevel::Warn,
            fmt::format("the log passed {} bytes and could not go on in a new file ({}): nothing more is written",
                m_max_bytes, error.message()));
        m_stopped = true;
    };
    std::error_code error;
    std::filesystem::rename(m_path, m_rolled_path, error);
    if (error)
        return stop(error);
    // Opened as at the start: what another program put at the path meanwhile is not written through.
    auto fresh = open_own_file(
        m_path, m_notes == Notes::InTheFile ? OwnFileUse::Truncate : OwnFileUse::Append, OwnFileKinds::RegularOnly);
    if (!fresh)
        return stop(fresh.error());
    // The new file takes the old descriptor's number: a fatal-signal handler that read it a moment ago still writes
    // to the log.
    if (::dup3(fresh->get(), m_stream.descriptor(), O_CLOEXEC) < 0)
        return stop(last_error());
    m_written = 0;
    note(base::LogLevel::Info,
        fmt::format(
            "the log passed {} bytes: the lines before are in {}", m_max_bytes, m_rolled_path.filename().string()));
}

base::Result<void, std::error_code> LogFile::append_line(std::string_view line)
{
    if (m_stopped)
        return {};
    if (m_written > 0 && m_written + line.size() > m_max_bytes) {
        roll();
        if (m_stopped)
            return {};
    }
    if (auto const error = write_now(line))
        return base::Unexpected(error);
    return {};
}

void LogFile::write_line(std::string_view line) { (void)append_line(line); }

}
