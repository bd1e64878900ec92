/*
 * Tests the client's start-up helpers: choosing the working folder, starting the log and locking
 * the data folder. Most tests point APPDATA at a fresh TempDir through EnvGuard, so that
 * start_logging and lock_data_folder build their paths under it. The tests then check the files,
 * their permission bits and the captured standard error. Each test that starts logging ends with
 * install_log_sink(nullptr), so the installed sink does not outlive the test's temporary folder.
 */
#include "main/client_main.h"

#include "base/log.h"
#include "support/env_guard.h"
#include "support/foreign_files.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>

namespace quellix::main {
namespace {

// The program folder is chosen only when it exists, has a www entry, and the starting folder has
// none. Otherwise the result is nullopt, meaning the working folder stays where it is.
TEST(ClientMain, WorkingFolderMovesToTheExecutableOnlyWhenItAloneHasWww)
{
    test::TempDir root;
    auto const started = root.path() / "started";
    auto const program = root.path() / "program";
    std::filesystem::create_directories(started);
    std::filesystem::create_directories(program / "www");

    EXPECT_EQ(choose_working_folder(started, program), program);
    EXPECT_EQ(choose_working_folder(started, std::nullopt), std::nullopt);
    EXPECT_EQ(choose_working_folder(started, root.path() / "missing"), std::nullopt);

    // A plain file named "www" counts as an entry too.
    test::write_text_file(started / "www", "");
    EXPECT_EQ(choose_working_folder(started, program), std::nullopt);
}

// Each call to start_logging truncates the log, removes the earlier rolled file and returns the
// same path.
TEST(ClientMain, LoggingEmptiesTheLogFileAtEveryStart)
{
    test::TempDir root;
    test::EnvGuard env;
    // APPDATA decides where the data folder, and with it the log, is placed.
    env.set("APPDATA", root.path().string());
    constexpr base::LogTarget target { "quellixclient" };

    auto const path = start_logging();
    EXPECT_EQ(std::filesystem::path(path), root.path() / "Zorvane Quellix" / "quellix.log");
    target.warn("first start\nsecond line");
    auto const first = test::read_text_file(path);
    // The level is padded to five characters before the bracketed target, and each continuation
    // line of a message is indented by four spaces.
    EXPECT_NE(first.find(" WARN  quellixclient] first start\n    second line\n"), std::string::npos) << first;

    // The file the log rolled over to in an earlier run goes too.
    auto const rolled = root.path() / "Zorvane Quellix" / "quellix.log.1";
    test::write_text_file(rolled, "older lines");
    EXPECT_EQ(start_logging(), path);
    target.info("second start");
    auto const second = test::read_text_file(path);
    // "first start" is gone, so the second start truncated the file rather than appending to it.
    EXPECT_EQ(second.find("first start"), std::string::npos);
    EXPECT_NE(second.find(" INFO  quellixclient] second start\n"), std::string::npos) << second;
    EXPECT_FALSE(std::filesystem::exists(rolled));
    base::install_log_sink(nullptr);
}

TEST(ClientMain, TheLogFileIsItsOwnersOnly)
{
    // Under umask 022 a new file would get 0644, so the 0600 checks show that start_logging sets
    // the mode itself.
    test::UmaskGuard usual(022);
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", root.path().string());
    // Also the log an earlier version left open to everybody.
    auto const earlier = root.path() / "Zorvane Quellix" / "quellix.log";
    std::filesystem::create_directories(earlier.parent_path());
    test::write_text_file(earlier, "earlier run");
    ::chmod(earlier.c_str(), 0644);

    auto const path = start_logging();
    EXPECT_EQ(std::filesystem::path(path), earlier);
    // The existing world-readable file is narrowed to 0600 and, as the next checks show, emptied.
    EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
    constexpr base::LogTarget target { "quellixclient" };
    target.warn("a line");
    EXPECT_NE(test::read_text_file(path).find("a line"), std::string::npos);
    EXPECT_EQ(test::read_text_file(path).find("earlier run"), std::string::npos);
    std::filesystem::remove(path);
    // After removal the file is created afresh and still gets 0600.
    EXPECT_EQ(start_logging(), path);
    EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
    base::install_log_sink(nullptr);
}

// A log at a link or a second name would write the log into a file of the user's and make it private: standard
// error takes the log instead, its first line says why, and the crash box names no log file.
TEST(ClientMain, ALogThatIsNotTheClientsOwnFileGoesToStandardErrorSayingWhy)
{
    using test::ForeignEntry;
    struct Case {
        ForeignEntry entry;
        std::string_view why;
    };
    Case const cases[] = {
        { ForeignEntry::LinkToUsersFile, "a symbolic link, which is not written through" },
        { ForeignEntry::SecondNameOfUsersFile, "a file with other names (hard links), which is not written through" },
        { ForeignEntry::Folder, "a folder, not a file" },
        { ForeignEntry::UnreadPipe, "a named pipe that nothing reads" },
        { ForeignEntry::HeldPipe, "a named pipe, not a file" },
    };
    for (auto const& c : cases) {
        // FOREIGN_ENTRIES is indexed by the enum value, so each failure is labelled with the kind
        // of entry.
        SCOPED_TRACE(test::FOREIGN_ENTRIES[static_cast<std::size_t>(c.entry)].what);
        test::TempDir root;
        test::EnvGuard env;
        env.set("APPDATA", root.path().string());
        auto const log = root.path() / "Zorvane Quellix" / "quellix.log";
        std::filesystem::create_directories(log.parent_path());
        // ForeignFile places the entry at the log path; what_changed returns an empty string when
        // the entry was left untouched.
        test::ForeignFile const foreign(log, c.entry);
        testing::internal::CaptureStderr();
        // An empty path means no log file is in use.
        EXPECT_EQ(start_logging(), "");
        constexpr base::LogTarget target { "quellixclient" };
        target.warn("a line");
        base::install_log_sink(nullptr);
        auto const err = testing::internal::GetCapturedStderr();
        // When err has no newline, find returns npos, npos + 1 wraps to 0, and first_line is
        // empty, so the check fails instead of throwing.
        auto const first_line = err.substr(0, err.find('\n') + 1);
        EXPECT_TRUE(first_line.ends_with(
            fmt::format(" WARN  quellixclient] The log goes to standard error, not to {}: {}\n", log.string(), c.why)))
            << err;
        // Lines logged after the refusal still reach standard error, after the explanation.
        EXPECT_TRUE(err.ends_with(" WARN  quellixclient] a line\n")) << err;
        EXPECT_EQ(foreign.what_changed(), "");
    }
}

// Whatever stands at the lock's path but a file of the client's own, the start stops at once, as it does for a
// folder in use, with a message that names it and says what it is; nothing is written through it.
TEST(ClientMain, ALockThatIsNotTheClientsOwnFileStopsTheStart)
{
    using test::ForeignEntry;
    struct Case {
        ForeignEntry entry;
        std::string_view is;
    };
    // Unlike the log, a dangling link is checked here, and an unread pipe gets the same wording as
    // a held one.
    Case const cases[] = {
        { ForeignEntry::LinkToUsersFile, "a symbolic link, which is not written through" },
        { ForeignEntry::DanglingLink, "a symbolic link, which is not written through" },
        { ForeignEntry::SecondNameOfUsersFile, "a file with other names (hard links), which is not written through" },
        { ForeignEntry::Folder, "a folder, not a file" },
        { ForeignEntry::UnreadPipe, "a named pipe, not a file" },
        { ForeignEntry::HeldPipe, "a named pipe, not a file" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(test::FOREIGN_ENTRIES[static_cast<std::size_t>(c.entry)].what);
        test::TempDir root;
        test::EnvGuard env;
        env.set("APPDATA", root.path().string());
        auto const folder = root.path() / "Zorvane Quellix";
        std::filesystem::create_directories(folder);
        test::ForeignFile const foreign(folder / "quellix.lock", c.entry);
        // lock_data_folder returns a variant holding either a DataFolderLock or a
        // DataFolderUnavailable.
        auto const locked = lock_data_folder();
        auto const* unavailable = std::get_if<DataFolderUnavailable>(&locked);
        ASSERT_NE(unavailable, nullptr);
        EXPECT_EQ(unavailable->text,
            fmt::format("Zorvane: Quellix cannot lock its data folder {}: {} is {}.\nRemove it, or give this one a "
                        "data folder of its own (APPDATA).",
                folder.string(), (folder / "quellix.lock").string(), c.is));
        EXPECT_EQ(foreign.what_changed(), "");
    }

    // A file of its own is locked.
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", root.path().string());
    // No foreign entry is present here, so the lock file is created and held with an empty failure
    // text.
    auto const first = lock_data_folder();
    ASSERT_TRUE(std::holds_alternative<DataFolderLock>(first));
    EXPECT_TRUE(std::get<DataFolderLock>(first).held.has_value());
    EXPECT_EQ(std::get<DataFolderLock>(first).failure, "");
}

// With APPDATA, XDG_DATA_HOME and HOME all unset, no data folder can be found, so start_logging
// returns an empty path and logging falls back to standard error.
TEST(ClientMain, WithoutADataFolderLinesGoToStandardError)
{
    test::EnvGuard env;
    env.unset("APPDATA");
    env.unset("XDG_DATA_HOME");
    env.unset("HOME");
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_logging(), "");
    constexpr base::LogTarget target { "quellix::update" };
    target.warn("feed unreachable");
    base::install_log_sink(nullptr);
    auto const err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" WARN  quellix::update] feed unreachable\n"), std::string::npos) << err;
}

}
}
