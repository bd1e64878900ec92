#include "chat/chat_log.h"

#include "chat/chat_state.h"
#include "support/env_guard.h"
#include "support/foreign_files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <iterator>

namespace quellix::chat {
namespace {

TEST(ChatLog, LinesCannotBeForgedByTheirText)
{
    struct Case {
        uint8_t type;
        std::string_view sender;
        std::string_view text;
        std::string_view line;
    };
    Case const cases[] = {
        { 2, "Bob", "hi", "2\tBob\thi\n" },
        { 0, "", "notice", "0\t\tnotice\n" },
        { 79, "B\tob", "a\nb\r\nc", "79\tB ob\ta b  c\n" },
        { 5, "Bob", "x\x0B y\x0C z", "5\tBob\tx  y  z\n" },
        { 5, "Bob", "one\xE2\x80\xA8two\xE2\x80\xA9three\xC2\x85", "5\tBob\tone two three \n" },
        { 2, "Bob", "caf\xC3\xA9 \x01", "2\tBob\tcaf\xC3\xA9 \\x01\n" },
        // A terminal that shows the log takes no orders from it: no title set, no line turned round.
        { 2, "Bob", "\x1B]0;owned\x07 \x1B[2J", "2\tBob\t\\x1b]0;owned\\x07 \\x1b[2J\n" },
        { 5,
            "\xE2\x80\xAE"
            "boB",
            "\xC2\x9B"
            "31m \x7F",
            "5\t\\u{202e}boB\t\\x9b31m \\x7f\n" },
        { 2, "Bob", "\xFF\xC2 ok", "2\tBob\t\\xff\\xc2 ok\n" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(chat_log_line(test.type, test.sender, test.text), test.line);
    }
}

TEST(ChatLog, AppendsToTheFileItNames)
{
    test::TempDir dir;
    auto const path = dir.path() / "chat.log";
    test::write_text_file(path, "0\t\tearlier session\n");
    test::EnvGuard env;
    env.set(CHAT_LOG_VARIABLE, path.string());

    auto chat = chat_new();
    add_chat_message(chat, 2, "Bob", "hi", 1);
    // The file is opened once, at the first message.
    env.unset(CHAT_LOG_VARIABLE);
    (void)receive_chat_message(chat, 7, "", "(Bob)> psst\n0\tforged\tline", 2);
    EXPECT_EQ(test::read_text_file(path), "0\t\tearlier session\n2\tBob\thi\n7\t\t(Bob)> psst 0 forged line\n");
}

// A zone sending line after line cannot fill the disk through the chat log: past its bound the file goes on afresh,
// the lines before kept in one file beside it, which the next roll replaces.
TEST(ChatLog, RollsOverAtItsBoundKeepingOneFileBefore)
{
    test::TempDir dir;
    auto const path = dir.path() / "chat.log";
    auto const rolled = dir.path() / "chat.log.1";
    test::EnvGuard env;
    env.set(CHAT_LOG_VARIABLE, path.string());
    test::LogCapture log;
    constexpr uint64_t BOUND = 100;
    auto const chat_log = ChatLog::from_environment(BOUND);
    for (int line = 0; line < 40; ++line)
        chat_log->write_line(2, "Bob", fmt::format("line {:02}", line)); // 14 bytes a line
    EXPECT_LE(std::filesystem::file_size(path), BOUND);
    EXPECT_LE(std::filesystem::file_size(rolled), BOUND);
    // 7 lines a file: the newest in the file, the seven before them beside it.
    std::string newest;
    for (int line = 35; line < 40; ++line)
        newest += fmt::format("2\tBob\tline {}\n", line);
    EXPECT_EQ(test::read_text_file(path), newest);
    EXPECT_EQ(test::read_text_file(rolled).substr(0, 14), "2\tBob\tline 28\n");
    EXPECT_EQ(test::permission_bits(rolled.c_str()), 0600);
    EXPECT_TRUE(log.contains("the log passed 100 bytes: the lines before are in chat.log.1"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "one file before, no more";
}

TEST(ChatLog, ANewFileIsReadableByItsOwnerOnly)
{
    test::TempDir dir;
    auto const path = dir.path() / "new-chat.log";
    test::EnvGuard env;
    env.set(CHAT_LOG_VARIABLE, path.string());
    ChatLog::from_environment()->write_line(5, "Bob", "a private word");
    auto const permissions = std::filesystem::status(path).permissions();
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
        std::filesystem::perms::none);
    EXPECT_EQ(test::read_text_file(path), "5\tBob\ta private word\n");
}

TEST(ChatLog, TheLogIsItsOwnersOnlyWhateverTheUmaskAndAnEarlierRunLeft)
{
    test::UmaskGuard permissive(0);
    test::TempDir dir;
    struct Case {
        char const* what;
        std::optional<int> earlier_mode;
    };
    Case const cases[] = {
        { "a new log", std::nullopt },
        { "a log readable by everybody", 0644 },
        { "a log writable by everybody", 0666 },
        { "a log the owner cannot read", 0200 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const path = dir.path() / c.what;
        std::string earlier;
        if (c.earlier_mode) {
            earlier = "0\t\tearlier session\n";
            test::write_text_file(path, earlier);
            ::chmod(path.c_str(), static_cast<mode_t>(*c.earlier_mode));
        }
        test::EnvGuard env;
        env.set(CHAT_LOG_VARIABLE, path.string());
        ChatLog::from_environment()->write_line(5, "Bob", "a private word");
        EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
        EXPECT_EQ(test::read_text_file(path), earlier + "5\tBob\ta private word\n");
    }
}

TEST(ChatLog, OffWithoutAPathAndAfterOneWarningForAFileThatCannotBeOpened)
{
    test::LogCapture log;
    test::TempDir dir;
    test::EnvGuard env;
    env.set(CHAT_LOG_VARIABLE, "");
    auto chat = chat_new();
    add_chat_message(chat, 2, "Bob", "hi", 1);
    EXPECT_TRUE(log.lines().empty());

    auto const unwritable = dir.path() / "missing" / "chat.log";
    env.set(CHAT_LOG_VARIABLE, unwritable.string());
    chat = chat_new();
    for (int message = 0; message < 3; ++message)
        add_chat_message(chat, 2, "Bob", "hi", 1);
    EXPECT_EQ(chat.messages.size(), 3u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count("quellix", "QUELLIX_CHAT_LOG=" + unwritable.string() + ": No such file or directory"), 1u);
}

// A link or a second name may lead to any file of the user's, and a pipe that nothing reads would hold the
// simulation until something did: the log stays off after one line that says why, and nothing is written through.
TEST(ChatLog, WhatIsNotAFileOfItsOwnOrAReadPipeIsRefusedAtOnceWithOneLine)
{
    using test::ForeignEntry;
    struct Case {
        ForeignEntry entry;
        std::string_view why;
    };
    Case const cases[] = {
        { ForeignEntry::LinkToUsersFile, "a symbolic link, which is not written through" },
        { ForeignEntry::DanglingLink, "a symbolic link, which is not written through" },
        { ForeignEntry::SecondNameOfUsersFile, "a file with other names (hard links), which is not written through" },
        { ForeignEntry::Folder, "a folder, not a file" },
        { ForeignEntry::UnreadPipe, "a named pipe that nothing reads" },
    };
    test::TempDir dir;
    test::EnvGuard env;
    for (auto const& c : cases) {
        auto const* what = test::FOREIGN_ENTRIES[static_cast<std::size_t>(c.entry)].what;
        SCOPED_TRACE(what);
        auto const path = dir.path() / what;
        test::ForeignFile const foreign(path, c.entry);
        env.set(CHAT_LOG_VARIABLE, path.string());
        test::LogCapture log;
        auto chat = chat_new();
        for (int message = 0; message < 3; ++message)
            add_chat_message(chat, 2, "Bob", "hi", 1);
        EXPECT_EQ(chat.messages.size(), 3u);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count("quellix", fmt::format("QUELLIX_CHAT_LOG={}: {}", path.string(), c.why)), 1u)
            << log.lines().front();
        EXPECT_EQ(foreign.what_changed(), "");
    }
}

// The file before a roll is replaced, never written through, whatever stands at its name.
TEST(ChatLog, RollsOverOntoALinkWithoutWritingThroughIt)
{
    test::TempDir dir;
    auto const path = dir.path() / "chat.log";
    test::ForeignFile const foreign(dir.path() / "chat.log.1", test::ForeignEntry::LinkToUsersFile);
    test::EnvGuard env;
    env.set(CHAT_LOG_VARIABLE, path.string());
    test::LogCapture log;
    auto const chat_log = ChatLog::from_environment(20);
    for (int line = 0; line < 3; ++line)
        chat_log->write_line(2, "Bob", fmt::format("line {}", line)); // 13 bytes a line
    EXPECT_EQ(test::read_text_file(dir.path() / "chat.log.1"), "2\tBob\tline 1\n");
    EXPECT_EQ(test::read_text_file(path), "2\tBob\tline 2\n");
    EXPECT_EQ(foreign.what_changed(), "the entry was replaced") << "the link itself, not the user's file";
    EXPECT_EQ(test::permission_bits((dir.path() / "chat.log.1.users-notes").c_str()), 0644);
}

// A pipe whose reader stops reading: the simulation goes on, the lines it has no room for are left out, the log says
// so once and then how many once a line goes through again; the reader gets whole lines, in order.
TEST(ChatLog, APipeThatIsNotReadLeavesLinesOutAndCountsThem)
{
    test::TempDir dir;
    auto const pipe = dir.path() / "chat.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    int const reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    test::EnvGuard env;
    env.set(CHAT_LOG_VARIABLE, pipe.string());
    test::LogCapture log;
    auto const chat_log = ChatLog::from_environment();
    constexpr int LINES = 400; // 13 or 14 bytes each: more than the pipe holds
    for (int line = 0; line < LINES; ++line)
        chat_log->write_line(2, "Bob", fmt::format("line {}", line));
    EXPECT_EQ(log.count("quellix::chat",
                  "The chat log " + pipe.string()
                      + " is not read as fast as it is written: lines are left out until its reader catches up"),
        1u);

    auto const drain = [reader] {
        std::string got;
        char buffer[8192];
        for (ssize_t count; (count = ::read(reader, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(count));
        return got;
    };
    auto const first = drain();
    std::string expected;
    int taken = 0;
    while (expected.size() < first.size())
        expected += fmt::format("2\tBob\tline {}\n", taken++);
    EXPECT_EQ(first, expected) << "the first lines, whole";
    ASSERT_LT(taken, LINES);
    chat_log->write_line(2, "Bob", "caught up");
    EXPECT_EQ(drain(), "2\tBob\tcaught up\n");
    EXPECT_EQ(log.count("quellix::chat",
                  fmt::format("{} lines were left out of the chat log {} while its reader did not keep up",
                      LINES - taken, pipe.string())),
        1u);

    // A reader that has gone fails the line once, and the program goes on.
    ::close(reader);
    chat_log->write_line(2, "Bob", "anyone?");
    chat_log->write_line(2, "Bob", "anyone at all?");
    EXPECT_EQ(log.count("quellix::chat", "Could not write to the chat log " + pipe.string() + ": Broken pipe"), 1u);
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST(ChatLog, AWriteFailureIsReportedOnce)
{
    test::LogCapture log;
    test::EnvGuard env;
    env.set(CHAT_LOG_VARIABLE, "/dev/full");
    auto const chat_log = ChatLog::from_environment();
    for (int line = 0; line < 3; ++line)
        chat_log->write_line(2, "Bob", "hi");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("quellix::chat] Could not write to the chat log /dev/full: No space left on device"));
}

}
}
