// Foreign entries where the client writes its files.
#include "support/foreign_files.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellix::test {

namespace {

constexpr char const* USERS_TEXT = "the user's own words\n";
constexpr mode_t USERS_MODE = 0644;

}

ReadPipe::ReadPipe(std::filesystem::path path)
    : m_path(std::move(path))
{
    EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    m_reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(m_reader, 0);
    EXPECT_EQ(::fcntl(m_reader, F_SETPIPE_SZ, 4096), 4096);
}

ReadPipe::~ReadPipe() { leave(); }

std::string ReadPipe::drain()
{
    std::string got;
    char buffer[8192];
    for (ssize_t count; m_reader >= 0 && (count = ::read(m_reader, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(count));
    return got;
}

void ReadPipe::leave()
{
    if (m_reader >= 0)
        ::close(m_reader);
    m_reader = -1;
}

ForeignFile::ForeignFile(std::filesystem::path path, ForeignEntry entry)
    : m_path(std::move(path))
    , m_users_file(m_path.parent_path() / (m_path.filename().string() + ".users-notes"))
    , m_entry(entry)
{
    if (entry != ForeignEntry::DanglingLink) {
        write_text_file(m_users_file, USERS_TEXT);
        ::chmod(m_users_file.c_str(), USERS_MODE);
    }
    switch (entry) {
    case ForeignEntry::LinkToUsersFile:
    case ForeignEntry::DanglingLink:
        std::filesystem::create_symlink(m_users_file, m_path);
        break;
    case ForeignEntry::SecondNameOfUsersFile:
        std::filesystem::create_hard_link(m_users_file, m_path);
        break;
    case ForeignEntry::Folder:
        std::filesystem::create_directory(m_path);
        break;
    case ForeignEntry::UnreadPipe:
    case ForeignEntry::HeldPipe:
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
        break;
    }
    if (entry == ForeignEntry::HeldPipe) {
        m_held_end = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_held_end, 0);
    }
}

ForeignFile::~ForeignFile()
{
    if (m_held_end >= 0)
        ::close(m_held_end);
}

std::string ForeignFile::what_changed() const
{
    std::error_code error;
    auto const status = std::filesystem::symlink_status(m_path, error);
    bool const link = m_entry == ForeignEntry::LinkToUsersFile || m_entry == ForeignEntry::DanglingLink;
    bool const pipe = m_entry == ForeignEntry::UnreadPipe || m_entry == ForeignEntry::HeldPipe;
    if ((link && !std::filesystem::is_symlink(status)) || (pipe && !std::filesystem::is_fifo(status))
        || (m_entry == ForeignEntry::Folder && !std::filesystem::is_directory(status))
        || (m_entry == ForeignEntry::SecondNameOfUsersFile && !std::filesystem::is_regular_file(status)))
        return "the entry was replaced";
    if (m_held_end >= 0) {
        char byte = 0;
        if (::read(m_held_end, &byte, 1) > 0)
            return "the pipe was written";
    }
    if (m_entry == ForeignEntry::DanglingLink)
        return std::filesystem::exists(std::filesystem::symlink_status(m_users_file, error))
            ? "the user's file was made"
            : "";
    if (read_text_file(m_users_file) != USERS_TEXT)
        return "the user's file was written: \"" + read_text_file(m_users_file) + "\"";
    struct stat users { };
    if (::stat(m_users_file.c_str(), &users) != 0 || (users.st_mode & 07777) != USERS_MODE)
        return "the user's file changed its mode";
    return "";
}

}
