/*
 * Checks that `data_dir` returns a named folder under APPDATA and creates it on every call, even
 * after the whole parent chain was deleted. It returns nullopt when APPDATA names a file, or when
 * APPDATA, XDG_DATA_HOME and HOME are all unset.
 */
#include "persistence/data_dir.h"

#include "support/env_guard.h"
#include "support/temp_dir.h"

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

    // Removing `nested` deletes two levels above the folder, so the next call must recreate each
    // missing parent, not just the last.
    std::filesystem::remove_all(root.path() / "nested");
    EXPECT_EQ(data_dir(), folder);
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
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
