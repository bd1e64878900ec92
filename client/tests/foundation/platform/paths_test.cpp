/*
 * Checks the platform paths: the program's own folder, which environment variable picks the user
 * data root, and the fault data_folder_fault reports for a data folder that cannot be made or
 * written. Each case sets APPDATA, XDG_DATA_HOME and HOME through an EnvGuard that lives for that
 * case only, and the read-only case is backed by the file system's immutable flag when permission
 * bits alone would not stop the user.
 */
#include "platform/paths.h"

#include "support/env_guard.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quellix::platform {
namespace {

TEST(Paths, ExeDirIsTheFolderOfTheRunningProgram)
{
    auto const folder = exe_dir();
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->is_absolute());
    // The test binary must be named platform_tests for this check to hold.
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
        // An unset variable and an empty APPDATA both fall through to the next source, and a
        // relative XDG_DATA_HOME or HOME is passed over, so a relative HOME gives no root at all.
        EXPECT_EQ(user_data_root(), c.root);
    }
}

namespace {

/// Whether a file can be made in the folder now.
bool takes_a_file(std::filesystem::path const& folder)
{
    auto const probe = folder / "probe";
    // O_EXCL makes the open fail when a probe is already there, so that case also returns false
    // rather than reuse the file.
    int const fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

/// Sets or clears a folder's immutable attribute, which keeps even the administrator from making files in it.
bool set_immutable(std::filesystem::path const& folder, bool immutable)
{
    int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes; if reading fails,
    // nothing is set and false is returned.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}

TEST(Paths, ADataFolderThatCannotBeWrittenSaysWhichAndWhy)
{
    test::TempDir root;
    auto const file = root.path() / "a-file";
    test::write_text_file(file, "not a folder");
    auto const read_only = root.path() / "read-only";
    std::filesystem::create_directories(read_only / DATA_FOLDER_NAME);
    // The permission bits keep a user out; the administrator, as whom the tests may run, only the immutable flag.
    std::filesystem::permissions(read_only / DATA_FOLDER_NAME, std::filesystem::perms(0500));
    // If the folder still takes a file despite mode 0500, the tests run with rights that ignore
    // permission bits, so the immutable flag must hold instead; if it cannot be set,
    // read_only_holds is false.
    bool const read_only_holds = takes_a_file(read_only / DATA_FOLDER_NAME)
        ? set_immutable(read_only / DATA_FOLDER_NAME, true) && !takes_a_file(read_only / DATA_FOLDER_NAME)
        : true;

    using Kind = DataFolderFault::Kind;
    struct Case {
        char const* name;
        char const* app_data; // nullptr: unset, as HOME and XDG_DATA_HOME are
        std::optional<Kind> kind;
        std::filesystem::path folder;
        std::error_code error;
    };
    auto const writable = root.path() / "writable";
    Case const cases[] = {
        { "writable, made when missing", writable.c_str(), std::nullopt, {}, {} },
        { "APPDATA names a file", file.c_str(), Kind::CannotMake, file / DATA_FOLDER_NAME,
            std::make_error_code(std::errc::not_a_directory) },
        { "a folder that cannot be made", "/proc/self", Kind::CannotMake,
            std::filesystem::path("/proc/self") / DATA_FOLDER_NAME, {} },
        { "a read-only data folder", read_only.c_str(), Kind::CannotWrite, read_only / DATA_FOLDER_NAME, {} },
        { "no data folder named", nullptr, Kind::Unnamed, {}, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a folder that refuses files, the CannotWrite case would wrongly pass or fail, so
        // it is reported as a failure and skipped.
        if (c.kind == Kind::CannotWrite && !read_only_holds) {
            ADD_FAILURE() << "this file system keeps no folder from the administrator; the case is not tried";
            continue;
        }
        test::EnvGuard env;
        env.assign("APPDATA", c.app_data);
        // Clearing both fallbacks leaves APPDATA as the only source, so a null APPDATA gives the
        // Unnamed fault.
        env.assign("XDG_DATA_HOME", nullptr);
        env.assign("HOME", nullptr);
        auto const fault = data_folder_fault();
        // This is an ASSERT, so fault and c.kind are only dereferenced below when both are present
        // or both absent.
        ASSERT_EQ(fault.has_value(), c.kind.has_value());
        if (!fault) {
            // The folder is made, and the file that tried it is gone.
            EXPECT_TRUE(std::filesystem::is_directory(writable / DATA_FOLDER_NAME));
            EXPECT_TRUE(std::filesystem::is_empty(writable / DATA_FOLDER_NAME));
            continue;
        }
        EXPECT_EQ(fault->kind, *c.kind);
        EXPECT_EQ(fault->folder, c.folder);
        if (c.error) {
            EXPECT_EQ(fault->error, c.error) << fault->error.message();
        } else if (c.kind != Kind::Unnamed) {
            EXPECT_TRUE(fault->error) << "the system's error is kept";
        }
    }
    // The immutable flag is cleared before the mode is restored, so that the temporary folder can
    // be removed afterwards.
    set_immutable(read_only / DATA_FOLDER_NAME, false);
    std::filesystem::permissions(read_only / DATA_FOLDER_NAME, std::filesystem::perms(0700));
}

}
}
