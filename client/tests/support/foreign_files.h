// What the user or another program may leave where the client writes a file of its own (a link, a second name of a
// file, a folder, a named pipe), and the user's file such an entry leads to, which must come out as it went in.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace quellix::test {

enum class ForeignEntry {
    /// A symbolic link to a file of the user's.
    LinkToUsersFile,
    /// A symbolic link to a file of the user's that is not there yet.
    DanglingLink,
    /// A second name (hard link) of a file of the user's.
    SecondNameOfUsersFile,
    Folder,
    /// A named pipe that no program has open.
    UnreadPipe,
    /// A named pipe whose other end a program holds, reading nothing.
    HeldPipe,
};

struct ForeignCase {
    ForeignEntry entry;
    char const* what;
};

inline constexpr std::array<ForeignCase, 6> FOREIGN_ENTRIES { {
    { ForeignEntry::LinkToUsersFile, "a link to a file of the user's" },
    { ForeignEntry::DanglingLink, "a link to a file of the user's yet to be made" },
    { ForeignEntry::SecondNameOfUsersFile, "a second name of a file of the user's" },
    { ForeignEntry::Folder, "a folder" },
    { ForeignEntry::UnreadPipe, "a named pipe nothing has open" },
    { ForeignEntry::HeldPipe, "a named pipe whose other end is held" },
} };

/// A named pipe at `path` where the client writes a log or a trace, and its reader, which the test drives: it reads
/// what is there when asked, stops reading (the pipe then fills) or leaves. The pipe holds one page (4096 bytes), so
/// that a few rows fill it.
class ReadPipe {
public:
    explicit ReadPipe(std::filesystem::path path);
    ~ReadPipe();
    ReadPipe(ReadPipe const&) = delete;
    ReadPipe& operator=(ReadPipe const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    /// What the pipe holds now, without waiting for more.
    std::string drain();
    /// The reader closes its end and goes: a write then meets a pipe nothing reads.
    void leave();

private:
    std::filesystem::path m_path;
    int m_reader { -1 };
};

/// Puts `entry` at `path`, and the user's file it may lead to beside it (its text and its mode 0644 kept to be
/// compared). Removes nothing when it goes, but lets go of the pipe's other end.
class ForeignFile {
public:
    ForeignFile(std::filesystem::path path, ForeignEntry entry);
    ~ForeignFile();
    ForeignFile(ForeignFile const&) = delete;
    ForeignFile& operator=(ForeignFile const&) = delete;

    /// What was done to the user's file or to the entry: empty when the user's file is as it was (for the dangling
    /// link: still not there) and the entry still stands as it was put.
    std::string what_changed() const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_users_file;
    ForeignEntry m_entry;
    int m_held_end { -1 };
};

}
