#include "platform/file_io.h"

#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(FileIo, AppendFileAddsToTheEnd)
{
    test::TempDir dir;
    auto const path = dir.path() / "log";
    test::write_text_file(path, "kept\n");
    auto file = AppendFile::open(path);
    ASSERT_TRUE(file.has_value());
    // Another writer's line lands between ours, never over them.
    auto other = AppendFile::open(path);
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(file.value().append("one\n").has_value());
    ASSERT_TRUE(other.value().append("other\n").has_value());
    ASSERT_TRUE(file.value().append("two\n").has_value());
    EXPECT_EQ(test::read_text_file(path), "kept\none\nother\ntwo\n");

    auto const created = dir.path() / "new";
    auto fresh = AppendFile::open(created, 0600);
    ASSERT_TRUE(fresh.has_value());
    struct stat status { };
    ASSERT_EQ(::stat(created.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto moved = std::move(fresh.value());
    ASSERT_TRUE(moved.append("x").has_value());
    EXPECT_EQ(test::read_text_file(created), "x");

    EXPECT_EQ(AppendFile::open(dir.path() / "missing" / "log").error(),
        std::make_error_code(std::errc::no_such_file_or_directory));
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
            auto file = AppendFile::open_private(path);
            ASSERT_TRUE(file.has_value());
            ASSERT_TRUE(file.value().append("line\n").has_value());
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
    EXPECT_TRUE(AppendFile::open_private(pipe).has_value());
    EXPECT_EQ(test::permission_bits(pipe.c_str()), 0644);
    ::close(reader);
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

}
}
