// Folder locks: one holder at a time, released with the holder, nothing held on a folder that went, and a lock
// handed to a started program, which holds it as its starter does.
#include "platform/folder_lock.h"

#include "platform/process.h"
#include "support/env_guard.h"
#include "support/process_end.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quellix::platform {
namespace {

namespace fs = std::filesystem;

bool is_free(fs::path const& folder)
{
    auto const lock = FolderLock::try_lock(folder);
    return lock.has_value() && lock->has_value();
}

TEST(FolderLock, HasOneHolderAtATimeAndNoneOnAFolderThatWent)
{
    test::TempDir dir;
    auto const folder = dir.path() / "staging";
    fs::create_directories(folder);
    {
        auto held = FolderLock::try_lock(folder);
        ASSERT_TRUE(held.has_value()) << held.error().message();
        ASSERT_TRUE(held->has_value());
        EXPECT_FALSE(is_free(folder));
        // Moved along, still held.
        auto moved = std::move(**held);
        held->reset();
        EXPECT_FALSE(is_free(folder));
    }
    EXPECT_TRUE(is_free(folder));

    fs::remove(folder);
    EXPECT_EQ(FolderLock::try_lock(folder).error(), std::errc::no_such_file_or_directory);
    test::write_text_file(folder, "");
    EXPECT_EQ(FolderLock::try_lock(folder).error(), std::errc::not_a_directory);
    fs::remove(folder);
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", folder);
    EXPECT_EQ(FolderLock::try_lock(folder).error(), std::errc::not_a_directory);
}

TEST(FolderLock, IsHeldByTheProgramItIsHandedTo)
{
    test::TempDir dir;
    auto const folder = dir.path() / "staging";
    fs::create_directories(folder);
    auto held = FolderLock::try_lock(folder).value().value();
    test::EnvGuard env;
    env.set("QUELLIX_TEST_FOLDER", folder.string());
    // The started program can take the lock through the descriptor it was handed (flock with a number and no
    // command), and nobody else can.
    char const* const script[]
        = { "-c", "flock -n \"$QUELLIX_TEST_LOCK\" 2>/dev/null && ! flock -n \"$QUELLIX_TEST_FOLDER\" true" };
    auto const handed = spawn_process_handing(held, "QUELLIX_TEST_LOCK", "/bin/sh", script, dir.path());
    ASSERT_TRUE(handed.has_value()) << handed.error();
    EXPECT_EQ(test::exit_status_of(*handed), 0);
    // A program started the usual way is handed nothing, even told the number.
    env.set("QUELLIX_TEST_LOCK", std::to_string(held.descriptor()));
    auto const plain = spawn_process("/bin/sh", script, dir.path());
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_NE(test::exit_status_of(*plain), 0);
}

TEST(FolderLock, TakesOnlyAHandedLockOfItsOwnFolder)
{
    test::TempDir dir;
    auto const folder = dir.path() / "staging";
    fs::create_directories(folder);
    fs::create_directories(dir.path() / "other");
    auto held = std::optional(FolderLock::try_lock(folder).value().value());
    test::EnvGuard env;
    struct Case {
        char const* name;
        std::string value;
        fs::path folder;
    };
    // As a started program sees it: its own descriptor of the lock.
    int const handed_fd = ::fcntl(held->descriptor(), F_DUPFD, 0);
    ASSERT_GE(handed_fd, 0);
    Case const refused[] = {
        { "not a number", "three", folder },
        { "a descriptor of nothing", "999", folder },
        { "standard input", "0", folder },
        { "the lock of another folder", std::to_string(handed_fd), dir.path() / "other" },
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.name);
        env.set("QUELLIX_TEST_LOCK", c.value);
        EXPECT_FALSE(FolderLock::take_handed("QUELLIX_TEST_LOCK", c.folder).has_value());
        EXPECT_FALSE(std::getenv("QUELLIX_TEST_LOCK"));
    }
    EXPECT_FALSE(FolderLock::take_handed("QUELLIX_TEST_LOCK", folder).has_value());

    env.set("QUELLIX_TEST_LOCK", std::to_string(handed_fd));
    auto taken = FolderLock::take_handed("QUELLIX_TEST_LOCK", folder);
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(std::getenv("QUELLIX_TEST_LOCK"));
    // It no longer passes to the programs this one starts.
    EXPECT_NE(::fcntl(handed_fd, F_GETFD) & FD_CLOEXEC, 0);
    // Held while either holds it.
    held.reset();
    EXPECT_FALSE(is_free(folder));
    taken.reset();
    EXPECT_TRUE(is_free(folder));
}

}
}
