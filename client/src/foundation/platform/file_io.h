// Whole-file reads with a size cap, and file writes that replace the old file in one step.
#pragma once

#include "base/log.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quellix::platform {

/// Permission bits of what the program keeps in its data folder (the log, the config, the sign-in, the zone files,
/// the caches): its owner's only, whatever the umask lets other programs' files be.
inline constexpr unsigned PRIVATE_FILE_MODE = 0600;
inline constexpr unsigned PRIVATE_FOLDER_MODE = 0700;

/// The error of the system call that just failed, as the file functions report it.
std::error_code last_error();

/// Why open_own_file refused a path: what it names is not a file the program may write as its own. Each compares
/// equal to the system error a plain open would have given where there is one (a link to
/// too_many_symbolic_link_levels, a folder to is_a_directory, a pipe nothing reads to no_such_device_or_address),
/// and to invalid_argument otherwise.
enum class NotOwnFile : uint8_t {
    /// A symbolic link: what it names may be any file of the user's.
    Link = 1,
    /// A file with other names too (hard links): one of them may be a file of the user's.
    OtherNames,
    /// A file of another user.
    OtherOwner,
    Folder,
    /// A named pipe where a regular file belongs.
    Pipe,
    /// A named pipe that no program reads: writing to it would wait for one.
    UnreadPipe,
    /// A device, a socket or anything else that is not a regular file, where a regular file belongs.
    OtherKind,
};

std::error_category const& not_own_file_category();
std::error_code make_error_code(NotOwnFile);

}

template <>
struct std::is_error_code_enum<quellix::platform::NotOwnFile> : std::true_type {
};

namespace quellix::platform {

/// An open file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) = delete;
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    /// Closes now, giving the error close gives (a late write failure on some file systems).
    std::error_code close();
    /// Hands the descriptor over to the caller, who closes it.
    int release();

private:
    int m_fd;
};

/// What open_own_file opens a file for.
enum class OwnFileUse : uint8_t {
    /// Writing from its start, emptied: a log of this run, a trace.
    Truncate,
    /// Adding lines at its end: a log kept from one run to the next.
    Append,
    /// Reading and writing what it holds: a lock file.
    Keep,
};

/// What open_own_file takes besides a regular file.
enum class OwnFileKinds : uint8_t {
    /// Nothing else: what the program keeps in its data folder.
    RegularOnly,
    /// Also a named pipe that a program reads, a terminal or another character device: where a variable sends a
    /// log or a trace on purpose.
    AlsoStreams,
};

/// Opens a file the program writes, creating it when missing with the permission bits PRIVATE_FILE_MODE whatever the
/// umask. What the path names must be the program's own: a symbolic link at its end, a file with other names (hard
/// links), a file of another user, a folder and what `kinds` does not take are refused with a NotOwnFile error, before
/// anything is written or emptied and without waiting (a named pipe that nothing reads is refused, never waited on),
/// so that no file of the user's is written through and no mode but the program's own files' changes. An existing
/// regular file (one an earlier run left) gets PRIVATE_FILE_MODE too; a pipe or a device keeps its own. The
/// descriptor does not block: a pipe that is full fails a write with resource_unavailable_try_again.
base::Result<Descriptor, std::error_code> open_own_file(
    std::filesystem::path const& path, OwnFileUse use, OwnFileKinds kinds);

/// What LineStream::write did with the lines it was given.
struct LinesWritten {
    /// Lines that did not go, each left out whole (none of it reached the reader), or cut by a write error.
    std::size_t left_out { 0 };
    /// None when every line went (a line a pipe took in part goes whole before anything else). Otherwise what
    /// stopped the rest: resource_unavailable_try_again when a pipe had no room for them, broken_pipe when its
    /// reader has gone, or the system's error.
    std::error_code error;
};

/// Lines written to a file that open_own_file opened: every file the program writes by name goes through one. A
/// regular file takes every line, whole and in order, as any file does. A named pipe, a terminal or another device
/// never holds the writer, whatever its reader does: a line it has no room for is left out whole, the rest of a line
/// it took in part goes before any other (so that its reader only ever reads whole lines, in order), and a reader
/// that has gone fails the write with broken_pipe rather than ending the program (SIGPIPE is held back on the
/// writing thread while it writes). Not safe to share between threads: its owner keeps it behind its own lock.
class LineStream {
public:
    explicit LineStream(Descriptor fd);

    /// Writes `lines`, whole lines each ending in a line feed (a last one without is counted as a line too).
    LinesWritten write(std::string_view lines);
    bool regular() const { return m_regular; }
    int descriptor() const { return m_fd.get(); }

private:
    Descriptor m_fd;
    bool m_regular;
    /// What a pipe has yet to take of the last line it took in part: one line at most.
    std::string m_unwritten;
};

/// The whole file's bytes. Fails with the system's error, or with file_too_large when the file holds more than
/// `max_bytes`, so that a file of any size costs at most that much memory.
base::Result<std::string, std::error_code> read_file(std::filesystem::path const& path, std::size_t max_bytes);

/// How much of a file read_file_chunks read.
struct ChunkedRead {
    uint64_t bytes { 0 };
    /// The file held more than the `max_bytes` read.
    bool more { false };
};

/// Reads a regular file from its start in pieces handed to `chunk`, at most `max_bytes` in all: a file of any size
/// costs one buffer of memory. `chunk` returning false stops the reading early (not an error).
base::Result<ChunkedRead, std::error_code> read_file_chunks(
    std::filesystem::path const& path, uint64_t max_bytes, std::function<bool(std::string_view)> const& chunk);

/// The first `max_bytes` of a regular file (all of it when it is shorter); what lies beyond is not read.
base::Result<std::string, std::error_code> read_file_prefix(std::filesystem::path const& path, std::size_t max_bytes);

/// Swaps two paths on one file system in a single step (folders included): every moment, each path names one of
/// the two complete trees, never neither.
base::Result<void, std::error_code> exchange_paths(std::filesystem::path const& a, std::filesystem::path const& b);

/// Writes the bytes to a new file beside `path`, flushes them to the disk and renames the new file over `path`:
/// a crash or a full disk leaves either the old file or the new one, never a part of one. The file is created
/// with the permission bits `mode` (less the process's umask), so a file holding a secret can be kept from
/// other users from its first byte. `before_rename`, when given, runs once the new file is complete and before it
/// takes the place of the old one (where a test makes the process crash).
base::Result<void, std::error_code> replace_file(
    std::filesystem::path const& path, std::string_view bytes, unsigned mode = 0666, void (*before_rename)() = nullptr);

/// Removes the new files replace_file left in `folder` (not below it, not through a link) when its process ended
/// while writing: only files named as it names them (the replaced file's name, ".tmp-" and the writer's process id),
/// and only when that process no longer runs, since another client on the same data folder may be writing one.
/// Gives how many were removed.
std::size_t remove_leftover_temporary_files(std::filesystem::path const& folder);

/// Copies the file at `from` to `to`, a new file with the permission bits `mode` (less the umask). Fails with
/// file_exists when `to` is there, also when another process made it meanwhile: no file is ever written through.
/// A copy that fails half-way is removed.
base::Result<void, std::error_code> copy_to_new_file(
    std::filesystem::path const& from, std::filesystem::path const& to, unsigned mode);

/// Creates the folder and every missing parent, each new one with the permission bits `mode` (less the umask).
/// Folders that exist keep their bits. Fails when a part of the path is not a folder or cannot be created.
base::Result<void, std::error_code> create_folders(std::filesystem::path const& folder, unsigned mode);

/// Takes the group's and other users' permission bits off an existing folder of the current user, so that what
/// an earlier version left readable in it is no longer reachable. Anything else is left as it is.
void keep_folder_private(std::filesystem::path const& folder);

/// True when the path itself (not what a link names) belongs to the current user and neither its group nor other
/// users may write to it: what it holds was put there by this user's programs.
bool only_owner_may_write(std::filesystem::path const& path);

/// Creates a new, empty file whose name is `prefix`'s followed by six characters chosen so that no other process
/// or thread gets the same file, with the permission bits PRIVATE_FILE_MODE whatever the umask. Gives its path.
base::Result<std::filesystem::path, std::error_code> create_unique_private_file(std::filesystem::path const& prefix);

/// The program's log file, bounded: a line that would take the file past `max_bytes` first rolls it over: the file is
/// renamed to `rolled_path` (replacing the one there) and a new file begins at `path` with a line that says so. The
/// two files then hold the newest lines and never much more than twice `max_bytes`. When the roll fails the log stops
/// with a line that says why. Both files are opened as open_own_file opens them, and the descriptor a fatal-signal
/// report writes to stays the same across rolls. Lines go straight to the file; failed writes are dropped.
class LogFile final : public base::LogSink {
public:
    /// Creates or empties the regular file at `path`, and removes a `rolled_path` an earlier run left, so that both
    /// files hold this run's lines only. Fails as open_own_file does, a pipe or a device refused too.
    static base::Result<std::unique_ptr<LogFile>, std::error_code> create(
        std::filesystem::path path, std::filesystem::path rolled_path, uint64_t max_bytes);
    /// Opens the file at `path` for adding lines to what it holds (created when missing), bounded and rolled over
    /// as `create`'s file is, for a log kept from one run to the next. Its lines have a form of their own (the chat
    /// log's), so what a roll has to say goes to the program's log instead of into the file. A path that names no
    /// regular file (a named pipe that a program reads, a terminal) takes its lines without bound, since it never
    /// fills a disk, and never holds the caller: a line it has no room for is left out (append_line fails with
    /// resource_unavailable_try_again), the rest of a line it took in part goes before the next one, and a reader
    /// that has gone fails the line with broken_pipe rather than ending the program.
    static base::Result<std::unique_ptr<LogFile>, std::error_code> open_appending(
        std::filesystem::path path, std::filesystem::path rolled_path, uint64_t max_bytes);
    ~LogFile() override;
    LogFile(LogFile const&) = delete;
    LogFile& operator=(LogFile const&) = delete;

    void write_line(std::string_view line) override;
    int signal_safe_descriptor() const override;
    /// write_line, giving the system's error when the line could not be written.
    base::Result<void, std::error_code> append_line(std::string_view line);

private:
    /// Where the file's own notes (a roll, a stop) go.
    enum class Notes : uint8_t {
        InTheFile,
        InTheProgramLog,
    };

    LogFile(LineStream stream, std::filesystem::path path, std::filesystem::path rolled_path, uint64_t max_bytes,
        Notes notes);
    void roll();
    void note(base::LogLevel level, std::string const& message);
    std::error_code write_now(std::string_view line);

    /// A regular file, or a pipe or a terminal, which may take a line in part or not at all.
    LineStream m_stream;
    std::filesystem::path m_path;
    std::filesystem::path m_rolled_path;
    uint64_t m_max_bytes;
    Notes m_notes;
    uint64_t m_written { 0 };
    bool m_stopped { false };
};

}
