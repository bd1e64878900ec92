#include "platform/paths.h"

#include "support/env_guard.h"

#include <gtest/gtest.h>

namespace quellix::platform {
namespace {

TEST(Paths, ExeDirIsTheFolderOfTheRunningProgram)
{
    auto const folder = exe_dir();
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_TRUE(std::filesystem::exists(*folder / "platform_tests"));
}

TEST(Paths, UserDataRootPrefersAppDataThenXdgThenHome)
{
    struct Case {
        char const* name;
        char const* app_data; // nullptr: unset
        char const* xdg;
        char const* home;
        std::optional<std::filesystem::path> root;
    };
    Case const cases[] = {
        { "APPDATA wins", "/data/app", "/data/xdg", "/home/p", "/data/app" },
        { "empty APPDATA is unset", "", "/data/xdg", "/home/p", "/data/xdg" },
        { "XDG_DATA_HOME when absolute", nullptr, "/data/xdg", "/home/p", "/data/xdg" },
        { "relative XDG_DATA_HOME is ignored", nullptr, "data/xdg", "/home/p", "/home/p/.local/share" },
        { "HOME fallback", nullptr, nullptr, "/home/p", "/home/p/.local/share" },
        { "relative HOME gives none", nullptr, nullptr, "home", std::nullopt },
        { "nothing set gives none", nullptr, nullptr, nullptr, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::EnvGuard env;
        env.assign("APPDATA", c.app_data);
        env.assign("XDG_DATA_HOME", c.xdg);
        env.assign("HOME", c.home);
        EXPECT_EQ(user_data_root(), c.root);
    }
}

}
}
