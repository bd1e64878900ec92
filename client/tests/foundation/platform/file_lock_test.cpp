// File locks: one holder at a time, even within one process, the holder's id in the file, released with the holder,
// and nothing taken through a link, on a file with other names or on what is not a file, nor waited for there.
#include "platform/file_lock.h"

#include "platform/file_io.h"
#include "support/foreign_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellix::platform {
namespace {

namespace fs = std::filesystem;

bool file_is_free(fs::path const& path)
{
    auto const lock = FileLock::try_lock(path);
    return lock.has_value() && lock->has_value();
}

TEST(FileLock, HasOneHolderAtATimeWhoseIdTheFileHolds)
{
    test::TempDir dir;
    auto const path = dir.path() / "quellix.lock";
    EXPECT_EQ(FileLock::holder(path), std::nullopt) << "no file yet";
    {
        auto held = FileLock::try_lock(path);
        ASSERT_TRUE(held.has_value()) << held.error().message();
        ASSERT_TRUE(held->has_value());
        EXPECT_EQ(FileLock::holder(path), static_cast<long>(::getpid()));
        struct stat made { };
        ASSERT_EQ(::stat(path.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 0777, 0600u);
        // A second open of the same file, as a second client makes it, finds it held.
        EXPECT_FALSE(file_is_free(path));
        auto moved = std::move(**held);
        held->reset();
        EXPECT_FALSE(file_is_free(path)) << "moved along, still held";
    }
    EXPECT_TRUE(file_is_free(path)) << "released with its holder";

    // A file that names no process is no holder.
    test::write_text_file(path, "someone\n");
    EXPECT_EQ(FileLock::holder(path), std::nullopt);
}

TEST(FileLock, TakesNothingThroughALinkOrOnAFolder)
{
    test::TempDir dir;
    auto const target = dir.path() / "elsewhere";
    test::write_text_file(target, "");
    auto const link = dir.path() / "quellix.lock";
    fs::create_symlink(target, link);
    EXPECT_EQ(FileLock::try_lock(link).error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(FileLock::holder(link), std::nullopt);

    auto const folder = dir.path() / "folder.lock";
    fs::create_directory(folder);
    EXPECT_FALSE(FileLock::try_lock(folder).has_value());
}

// Whatever stands at the lock's path, the lock is refused at once with what it is, nothing is written through it, and
// asking who holds it does not wait on a pipe.
TEST(FileLock, TakesOnlyAFileOfItsOwnAndNeverWaits)
{
    using test::ForeignEntry;
    struct Case {
        ForeignEntry entry;
        NotOwnFile refused;
    };
    Case const cases[] = {
        { ForeignEntry::LinkToUsersFile, NotOwnFile::Link },
        { ForeignEntry::DanglingLink, NotOwnFile::Link },
        { ForeignEntry::SecondNameOfUsersFile, NotOwnFile::OtherNames },
        { ForeignEntry::Folder, NotOwnFile::Folder },
        { ForeignEntry::UnreadPipe, NotOwnFile::Pipe },
        { ForeignEntry::HeldPipe, NotOwnFile::Pipe },
    };
    test::TempDir dir;
    for (auto const& c : cases) {
        auto const* what = test::FOREIGN_ENTRIES[static_cast<std::size_t>(c.entry)].what;
        SCOPED_TRACE(what);
        auto const path = dir.path() / what;
        test::ForeignFile const foreign(path, c.entry);
        auto const taken = FileLock::try_lock(path);
        EXPECT_EQ(taken.has_value() ? std::error_code {} : taken.error(), make_error_code(c.refused));
        EXPECT_EQ(FileLock::holder(path), std::nullopt);
        EXPECT_EQ(foreign.what_changed(), "");
    }
}

}
}
