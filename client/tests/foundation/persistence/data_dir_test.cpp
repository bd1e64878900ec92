#include "persistence/data_dir.h"

#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <gtest/gtest.h>

namespace quellix::persistence {
namespace {

TEST(DataDir, IsCreatedAtEveryCall)
{
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "nested" / "roaming").string());

    auto const folder = data_dir();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, root.path() / "nested" / "roaming" / "Zorvane Quellix");
    EXPECT_TRUE(std::filesystem::is_directory(*folder));

    std::filesystem::remove_all(root.path() / "nested");
    EXPECT_EQ(data_dir(), folder);
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

TEST(DataDir, IsItsOwnersOnlyEvenWhenAnEarlierVersionMadeItOpen)
{
    // The usual mask leaves new folders readable by everybody.
    test::UmaskGuard usual(022);
    test::TempDir root;
    ::chmod(root.path().c_str(), 0755);
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "made" / "here").string());
    auto const folder = data_dir();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(test::permission_bits(folder->c_str()), 0700);
    // A parent made for it is private as well; an existing one keeps its bits.
    EXPECT_EQ(test::permission_bits((root.path() / "made").c_str()), 0700);
    EXPECT_EQ(test::permission_bits(root.path().c_str()), 0755);

    // A folder left open by an earlier version is closed, and with it the files it already holds.
    auto const older = root.path() / "older" / DATA_FOLDER_NAME;
    std::filesystem::create_directories(older);
    ::chmod(older.c_str(), 0755);
    env.set("APPDATA", (root.path() / "older").string());
    EXPECT_EQ(data_dir(), older);
    EXPECT_EQ(test::permission_bits(older.c_str()), 0700);
}

TEST(DataDir, NoneWhenTheFolderCannotBeCreatedOrNothingNamesIt)
{
    test::TempDir root;
    test::write_text_file(root.path() / "file", "not a folder");
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "file").string());
    EXPECT_EQ(data_dir(), std::nullopt);

    env.unset("APPDATA");
    env.unset("XDG_DATA_HOME");
    env.unset("HOME");
    EXPECT_EQ(data_dir(), std::nullopt);
}

}
}
