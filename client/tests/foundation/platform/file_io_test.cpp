#include "platform/file_io.h"
#include "platform/trace_file.h"

#include "support/foreign_files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quellix::platform {
namespace {

TEST(FileIo, ReadsWholeFilesUpToTheCap)
{
    test::TempDir dir;
    auto const path = dir.path() / "f";
    test::write_text_file(path, "0123456789");
    EXPECT_EQ(read_file(path, 10).value(), "0123456789");
    EXPECT_EQ(read_file(path, 9).error(), std::make_error_code(std::errc::file_too_large));
    EXPECT_EQ(
        read_file(dir.path() / "missing", 10).error(), std::make_error_code(std::errc::no_such_file_or_directory));
    // Folders and named pipes are not files to read (and a pipe must not block the reader).
    EXPECT_FALSE(read_file(dir.path(), 10).has_value());
    auto const pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(read_file(pipe, 10).has_value());
}

TEST(FileIo, ReplaceFileGivesTheNewFileItsModeAndLeavesNothingBeside)
{
    test::TempDir dir;
    auto const path = dir.path() / "secret.json";
    test::write_text_file(path, "old");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(replace_file(path, "new", 0600).has_value());
    EXPECT_EQ(test::read_text_file(path), "new");
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A temporary file left by an earlier crash of a process with this id is replaced, not written through.
    auto const stale = path.string() + ".tmp-" + std::to_string(::getpid());
    test::write_text_file(stale, "stale and longer");
    ::chmod(stale.c_str(), 0666);
    ASSERT_TRUE(replace_file(path, "newer", 0600).has_value());
    EXPECT_EQ(test::read_text_file(path), "newer");
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST(FileIo, MakesFilesOfTheirOwnThatOnlyTheirOwnerMayReadWhateverTheUmask)
{
    test::TempDir dir;
    test::UmaskGuard permissive(0);
    auto const first = create_unique_private_file(dir.path() / "p.tar.gz.part-");
    auto const second = create_unique_private_file(dir.path() / "p.tar.gz.part-");
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(*first, *second);
    for (auto const& made : { *first, *second }) {
        EXPECT_TRUE(made.filename().string().starts_with("p.tar.gz.part-")) << made;
        EXPECT_EQ(std::filesystem::file_size(made), 0u);
        EXPECT_EQ(test::permission_bits(made.c_str()), 0600);
        EXPECT_TRUE(only_owner_may_write(made));
    }
    EXPECT_FALSE(create_unique_private_file(dir.path() / "missing" / "p-").has_value());

    // Only the owner's, and not through a link to it.
    auto const open = dir.path() / "open";
    test::write_text_file(open, "");
    for (unsigned const mode : { 0644u, 0664u, 0646u }) {
        ::chmod(open.c_str(), mode);
        EXPECT_EQ(only_owner_may_write(open), mode == 0644u) << std::oct << mode;
    }
    std::filesystem::create_symlink(*first, dir.path() / "link");
    EXPECT_FALSE(only_owner_may_write(dir.path() / "link"));
    EXPECT_FALSE(only_owner_may_write(dir.path() / "missing"));
}

TEST(FileIo, AFailedReplaceLeavesTheOldFile)
{
    test::TempDir dir;
    EXPECT_FALSE(replace_file(dir.path() / "no" / "such" / "folder", "x").has_value());
    auto const folder_in_the_way = dir.path() / "taken";
    std::filesystem::create_directories(folder_in_the_way / "inside");
    EXPECT_FALSE(replace_file(folder_in_the_way, "x").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(folder_in_the_way / "inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileIo, CopyToNewFileMakesOnlyNewFilesWithTheirModeAndLeavesNoPartOne)
{
    test::TempDir dir;
    auto const from = dir.path() / "from";
    // Larger than one read, so the copy goes in pieces.
    std::string const bytes(200 * 1024 + 7, 'q');
    test::write_text_file(from, bytes);
    ::chmod(from.c_str(), 0644);
    auto const to = dir.path() / "to";
    ASSERT_TRUE(copy_to_new_file(from, to, 0600).has_value());
    EXPECT_EQ(test::read_text_file(to), bytes);
    struct stat status { };
    ASSERT_EQ(::stat(to.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A file that is there already is never written.
    test::write_text_file(to, "taken");
    EXPECT_EQ(copy_to_new_file(from, to, 0600).error(), std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(test::read_text_file(to), "taken");
    // What cannot be read leaves no new file behind.
    EXPECT_FALSE(copy_to_new_file(dir.path() / "missing", dir.path() / "copy", 0600).has_value());
    EXPECT_FALSE(copy_to_new_file(dir.path(), dir.path() / "copy", 0600).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "copy"));
}

// Whatever stands where the program writes a file of its own, nothing of the user's is written, emptied or made
// private through it, and the open neither waits for a pipe's reader nor takes a pipe where a file belongs.
TEST(FileIo, OpensOnlyItsOwnFilesAndNeverWaits)
{
    using test::ForeignEntry;
    constexpr std::optional<NotOwnFile> OPENED {};
    struct Uses {
        OwnFileUse use;
        OwnFileKinds kinds;
        char const* what;
    };
    // As the log, the lock, the chat log and the traces open theirs.
    constexpr std::array<Uses, 4> USES { {
        { OwnFileUse::Truncate, OwnFileKinds::RegularOnly, "log" },
        { OwnFileUse::Keep, OwnFileKinds::RegularOnly, "lock" },
        { OwnFileUse::Append, OwnFileKinds::AlsoStreams, "chat log" },
        { OwnFileUse::Truncate, OwnFileKinds::AlsoStreams, "trace" },
    } };
    struct Case {
        ForeignEntry entry;
        std::array<std::optional<NotOwnFile>, USES.size()> refused;
    };
    Case const cases[] = {
        { ForeignEntry::LinkToUsersFile, { NotOwnFile::Link, NotOwnFile::Link, NotOwnFile::Link, NotOwnFile::Link } },
        { ForeignEntry::DanglingLink, { NotOwnFile::Link, NotOwnFile::Link, NotOwnFile::Link, NotOwnFile::Link } },
        { ForeignEntry::SecondNameOfUsersFile,
            { NotOwnFile::OtherNames, NotOwnFile::OtherNames, NotOwnFile::OtherNames, NotOwnFile::OtherNames } },
        { ForeignEntry::Folder, { NotOwnFile::Folder, NotOwnFile::Folder, NotOwnFile::Folder, NotOwnFile::Folder } },
        { ForeignEntry::UnreadPipe,
            { NotOwnFile::UnreadPipe, NotOwnFile::Pipe, NotOwnFile::UnreadPipe, NotOwnFile::UnreadPipe } },
        { ForeignEntry::HeldPipe, { NotOwnFile::Pipe, NotOwnFile::Pipe, OPENED, OPENED } },
    };
    test::TempDir dir;
    for (auto const& c : cases) {
        for (std::size_t use = 0; use < USES.size(); ++use) {
            auto const what = fmt::format(
                "{} as a {}", test::FOREIGN_ENTRIES[static_cast<std::size_t>(c.entry)].what, USES[use].what);
            SCOPED_TRACE(what);
            test::ForeignFile const foreign(dir.path() / what, c.entry);
            auto const opened = open_own_file(dir.path() / what, USES[use].use, USES[use].kinds);
            if (c.refused[use])
                EXPECT_EQ(opened.has_value() ? std::error_code {} : opened.error(), make_error_code(*c.refused[use]));
            else
                EXPECT_TRUE(opened.has_value()) << opened.error().message();
            EXPECT_EQ(foreign.what_changed(), "");
        }
    }
    // Callers that compare with the system's errors see the ones a plain open gives.
    EXPECT_EQ(make_error_code(NotOwnFile::Link), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(make_error_code(NotOwnFile::Folder), std::errc::is_a_directory);
    EXPECT_EQ(make_error_code(NotOwnFile::UnreadPipe), std::errc::no_such_device_or_address);
    EXPECT_EQ(make_error_code(NotOwnFile::OtherNames), std::errc::invalid_argument);
}

// A log opened for appending keeps what the file held, and adds after another writer's lines, never over them.
TEST(LogFile, AppendingAddsToTheEnd)
{
    test::TempDir dir;
    auto const path = dir.path() / "log";
    test::write_text_file(path, "kept\n");
    auto file = LogFile::open_appending(path, dir.path() / "log.1", 1 << 20);
    ASSERT_TRUE(file.has_value());
    auto other = LogFile::open_appending(path, dir.path() / "log.1", 1 << 20);
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(file.value()->append_line("one\n").has_value());
    ASSERT_TRUE(other.value()->append_line("other\n").has_value());
    ASSERT_TRUE(file.value()->append_line("two\n").has_value());
    EXPECT_EQ(test::read_text_file(path), "kept\none\nother\ntwo\n");

    auto const created = dir.path() / "new";
    auto fresh = LogFile::open_appending(created, dir.path() / "new.1", 1 << 20);
    ASSERT_TRUE(fresh.has_value());
    struct stat status { };
    ASSERT_EQ(::stat(created.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_TRUE(fresh.value()->append_line("x").has_value());
    EXPECT_EQ(test::read_text_file(created), "x");

    EXPECT_EQ(LogFile::open_appending(dir.path() / "missing" / "log", dir.path() / "log.1", 1 << 20).error(),
        std::make_error_code(std::errc::no_such_file_or_directory));
}

// What earlier runs wrote counts toward the bound: the file rolls over once it would pass it, keeps one file before,
// and says so in the program's log rather than among its own lines.
TEST(LogFile, AnAppendedLogRollsOverCountingWhatItHeld)
{
    test::TempDir dir;
    auto const path = dir.path() / "chat.log";
    auto const rolled = dir.path() / "chat.log.1";
    test::write_text_file(path, std::string(90, 'e') + "\n");
    test::LogCapture log;
    auto file = LogFile::open_appending(path, rolled, 100);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file.value()->append_line("12345678\n").has_value()) << "91 + 9 fits";
    ASSERT_TRUE(file.value()->append_line("abcdefgh\n").has_value());
    EXPECT_EQ(test::read_text_file(rolled), std::string(90, 'e') + "\n12345678\n");
    EXPECT_EQ(test::read_text_file(path), "abcdefgh\n");
    EXPECT_TRUE(log.contains(path.string() + ": the log passed 100 bytes: the lines before are in chat.log.1"))
        << testing::PrintToString(log.lines());
    for (int line = 0; line < 30; ++line)
        ASSERT_TRUE(file.value()->append_line("abcdefgh\n").has_value());
    EXPECT_LE(std::filesystem::file_size(path), 100u);
    EXPECT_LE(std::filesystem::file_size(rolled), 100u);
    EXPECT_EQ(test::permission_bits(rolled.c_str()), 0600);
}

TEST(FileIo, TracesAndPrivateAppendsAreTheirOwnersOnlyWhateverTheUmask)
{
    test::UmaskGuard permissive(0);
    test::TempDir dir;
    struct Case {
        char const* what;
        std::optional<int> earlier_mode;
        bool append;
    };
    Case const cases[] = {
        { "new trace", std::nullopt, false },
        { "trace readable by everybody", 0644, false },
        { "trace writable by the group", 0660, false },
        { "new appended log", std::nullopt, true },
        { "appended log readable by everybody", 0644, true },
        { "appended log writable by everybody", 0666, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const path = dir.path() / c.what;
        if (c.earlier_mode) {
            test::write_text_file(path, "earlier\n");
            ::chmod(path.c_str(), static_cast<mode_t>(*c.earlier_mode));
        }
        if (c.append) {
            auto file = LogFile::open_appending(path, dir.path() / "rolled", 1 << 20);
            ASSERT_TRUE(file.has_value());
            ASSERT_TRUE(file.value()->append_line("line\n").has_value());
        } else {
            auto trace = create_trace_file(path);
            ASSERT_NE(trace, nullptr);
            trace->write("line\n");
        }
        EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
        EXPECT_EQ(test::read_text_file(path), std::string(c.append && c.earlier_mode ? "earlier\n" : "") + "line\n");
    }
    EXPECT_EQ(open_trace_file(std::nullopt), nullptr);
    EXPECT_EQ(open_trace_file(""), nullptr);
    EXPECT_EQ(create_trace_file(dir.path() / "missing" / "trace.csv"), nullptr);

    // A trace or log sent to a pipe (or a terminal, or a device) leaves who may use it alone.
    auto const pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    int const reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_NE(create_trace_file(pipe), nullptr);
    EXPECT_TRUE(LogFile::open_appending(pipe, dir.path() / "pipe.1", 1 << 20).has_value());
    EXPECT_EQ(test::permission_bits(pipe.c_str()), 0644);
    ::close(reader);
}

// What a pipe's reader has not taken yet, without waiting for more.
std::string drain(int reader)
{
    std::string got;
    char buffer[8192];
    for (ssize_t count; (count = ::read(reader, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(count));
    return got;
}

// A pipe whose reader is slow never holds the writer: a line it has no room for is left out, one it took in part is
// finished before the next, so that the reader only ever sees whole lines; a reader that leaves fails the line and
// does not end the program.
TEST(LogFile, APipeGetsWholeLinesOrNoneAndNeverHoldsTheWriter)
{
    test::TempDir dir;
    auto const pipe = dir.path() / "chat.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    int const reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // One page: each line below is more than the pipe holds, so it is taken in part.
    ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    auto opened = LogFile::open_appending(pipe, dir.path() / "chat.fifo.1", 100);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    auto& file = opened.value();
    auto const line = [](char letter) { return std::string(5000, letter) + "\n"; };

    ASSERT_TRUE(file->append_line(line('a')).has_value());
    EXPECT_EQ(file->append_line(line('b')).error(), std::errc::resource_unavailable_try_again);
    // The reader takes what is there before each line: some lines are taken whole or in part, some left out, as the
    // room the pipe has at that moment allows.
    std::string expected = line('a');
    std::string got;
    for (auto const& next : { line('c'), std::string("d\n"), std::string("e\n"), line('f') }) {
        got += drain(reader);
        auto const appended = file->append_line(next);
        if (appended.has_value())
            expected += next;
        else
            EXPECT_EQ(appended.error(), std::errc::resource_unavailable_try_again);
    }
    // A short line goes whole once what a line left is taken.
    bool ended = false;
    for (int attempt = 0; attempt < 4 && !ended; ++attempt) {
        got += drain(reader);
        ended = file->append_line("end\n").has_value();
    }
    ASSERT_TRUE(ended);
    got += drain(reader);
    EXPECT_EQ(got, expected + "end\n") << "whole lines in order, past its bound of 100 bytes too";
    EXPECT_GT(expected.size(), 2 * line('a').size()) << "more than the first line went through";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "chat.fifo.1")) << "a pipe never rolls over";

    ::close(reader);
    EXPECT_EQ(file->append_line("e\n").error(), std::errc::broken_pipe);
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no signal left waiting for the thread";
}

TEST(FileIo, ReadsFilesInPiecesUpToTheCapAndSaysWhetherMoreFollowed)
{
    test::TempDir dir;
    auto const path = dir.path() / "f";
    // Larger than one read buffer, so the cap falls inside a later piece.
    std::string content(200'000, 'x');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    test::write_text_file(path, content);
    struct Case {
        uint64_t cap;
        bool more;
    };
    Case const cases[]
        = { { 0, true }, { 1, true }, { 65'536, true }, { 199'999, true }, { 200'000, false }, { 1'000'000, false } };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.cap);
        std::string read;
        auto const summary = read_file_chunks(path, test.cap, [&read](std::string_view piece) {
            read.append(piece);
            return true;
        });
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->more, test.more);
        EXPECT_EQ(summary->bytes, read.size());
        EXPECT_EQ(read, content.substr(0, static_cast<std::size_t>(test.cap)));
        EXPECT_EQ(read_file_prefix(path, static_cast<std::size_t>(test.cap)).value(), read);
    }
    // The reader may stop early; that is not an error.
    int pieces = 0;
    auto const stopped = read_file_chunks(path, UINT64_MAX, [&pieces](std::string_view) { return ++pieces < 1; });
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(pieces, 1);
    EXPECT_FALSE(stopped->more);
    EXPECT_LT(stopped->bytes, content.size());
    // Only regular files are read.
    EXPECT_EQ(read_file_prefix(dir.path(), 10).error(), std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(read_file_prefix(dir.path() / "missing", 10).error(),
        std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST(FileIo, ExchangesTwoFoldersInOneStep)
{
    test::TempDir dir;
    auto const a = dir.path() / "a";
    auto const b = dir.path() / "b";
    std::filesystem::create_directories(a / "inside");
    std::filesystem::create_directories(b);
    test::write_text_file(a / "inside" / "f", "from a");
    test::write_text_file(b / "f", "from b");
    ASSERT_TRUE(exchange_paths(a, b).has_value());
    EXPECT_EQ(test::read_text_file(b / "inside" / "f"), "from a");
    EXPECT_EQ(test::read_text_file(a / "f"), "from b");
    EXPECT_EQ(
        exchange_paths(a, dir.path() / "missing").error(), std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(test::read_text_file(a / "f"), "from b");
}

// The lines of a text, each with its line feed.
std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

TEST(LogFile, IsEmptiedAtEveryStartWithTheRolledFileOfAnEarlierRun)
{
    test::TempDir dir;
    auto const path = dir.path() / "quellix.log";
    auto const rolled = dir.path() / "quellix.log.1";
    constexpr base::LogTarget target { "quellixclient" };

    base::install_log_sink(LogFile::create(path, rolled, 1 << 20).value());
    target.info("first start");
    base::install_log_sink(nullptr);
    EXPECT_NE(test::read_text_file(path).find("first start"), std::string::npos);

    test::write_text_file(rolled, "an earlier run's older lines");
    base::install_log_sink(LogFile::create(path, rolled, 1 << 20).value());
    target.info("second start");
    base::install_log_sink(nullptr);
    auto const content = test::read_text_file(path);
    EXPECT_EQ(content.find("first start"), std::string::npos);
    EXPECT_NE(content.find(" INFO  quellixclient] second start\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(rolled));

    EXPECT_EQ(LogFile::create(dir.path() / "missing" / "quellix.log", rolled, 1 << 20).error(),
        std::errc::no_such_file_or_directory);
}

// A log written far past its bound holds the newest lines in two files, each within the bound, the newer one starting
// with the line that names the older; both are the owner's only, and a fatal-signal report still reaches the newer.
TEST(LogFile, RollsOverAtItsBoundAndKeepsOneFileBefore)
{
    test::UmaskGuard usual(022);
    test::TempDir dir;
    auto const path = dir.path() / "quellix.log";
    auto const rolled = dir.path() / "quellix.log.1";
    constexpr uint64_t BOUND = 400;
    auto created = LogFile::create(path, rolled, BOUND);
    ASSERT_TRUE(created.has_value());
    auto& file = created.value();
    int const descriptor = file->signal_safe_descriptor();
    std::vector<std::string> written;
    for (int i = 0; i < 100; ++i) {
        written.push_back(fmt::format("[2026-12-13T05:24:20Z WARN  quellix::client] line {:03} of the flood\n", i));
        file->write_line(written.back());
    }
    EXPECT_EQ(file->signal_safe_descriptor(), descriptor);
    constexpr std::string_view REPORT = "fatal signal report\n";
    ASSERT_EQ(::write(descriptor, REPORT.data(), REPORT.size()), static_cast<ssize_t>(REPORT.size()));

    EXPECT_LE(std::filesystem::file_size(rolled), BOUND);
    EXPECT_LE(std::filesystem::file_size(path), BOUND + REPORT.size());
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path());
    EXPECT_EQ(files.size(), 2u) << "one file before, no more";
    EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
    EXPECT_EQ(test::permission_bits(rolled.c_str()), 0600);

    auto const older = lines_of(test::read_text_file(rolled));
    auto const newer = lines_of(test::read_text_file(path));
    for (auto const* lines : { &older, &newer }) {
        ASSERT_GE(lines->size(), 2u);
        EXPECT_TRUE(lines->front().ends_with(
            " INFO  quellix::platform] the log passed 400 bytes: the lines before are in quellix.log.1\n"))
            << lines->front();
    }
    EXPECT_EQ(newer.back(), REPORT);
    // The two files hold the newest lines, in order and whole, one after the other.
    std::vector<std::string> kept(older.begin() + 1, older.end());
    kept.insert(kept.end(), newer.begin() + 1, newer.end() - 1);
    ASSERT_LE(kept.size(), written.size());
    EXPECT_EQ(kept, std::vector<std::string>(written.end() - static_cast<std::ptrdiff_t>(kept.size()), written.end()));
    EXPECT_GE(kept.size(), 6u) << "each file holds the notice and four lines, the newer one perhaps three";
}

TEST(LogFile, StopsWithALineWhenItCannotRollOver)
{
    test::TempDir dir;
    auto const path = dir.path() / "quellix.log";
    auto created = LogFile::create(path, dir.path() / "missing" / "quellix.log.1", 200);
    ASSERT_TRUE(created.has_value());
    auto& file = created.value();
    for (int i = 0; i < 20; ++i)
        file->write_line(fmt::format("[2026-12-13T05:24:20Z WARN  quellix::client] line {:02}\n", i));
    auto const lines = lines_of(test::read_text_file(path));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(
        lines.back().ends_with(" WARN  quellix::platform] the log passed 200 bytes and could not go on in a new "
                               "file (No such file or directory): nothing more is written\n"))
        << lines.back();
    uint64_t before_the_stop = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i], fmt::format("[2026-12-13T05:24:20Z WARN  quellix::client] line {:02}\n", i));
        before_the_stop += lines[i].size();
    }
    EXPECT_LE(before_the_stop, 200u);
}

}
}
