// File locks: one holder at a time, even within one process, the holder's id in the file, released with the holder,
// and nothing taken through a link or on what is not a file.
#include "platform/file_lock.h"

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

}
}
