// The launcher's steps: the preferred renderer, the client program chosen, its start with the launcher's arguments
// in the game folder (checked with a stand-in client that records them), the hook arguments, the fatal cases and
// the waiting update installed at start.
#include "launcher.h"

#include "platform/process.h"
#include "support/env_guard.h"
#include "support/process_end.h"
#include "support/temp_dir.h"
#include "update/installation.h"
#include "update/package.h"
#include "update/release_source.h"

#include <gtest/gtest.h>

namespace quellix::launcher {
namespace {

namespace fs = std::filesystem;

/// How the stand-in client was started.
struct ClientRecord {
    std::string program;
    std::string working_folder;
    std::vector<std::string> arguments;
};

class Launcher : public testing::Test {
protected:
    Launcher()
    {
        fs::create_directories(m_game);
        m_env.set("APPDATA", (m_root.path() / "appdata").string());
        m_env.set("QUELLIX_FAKE_CLIENT_RECORD", record_path().string());
        // The launcher is started from another folder than the game's.
        m_env_folder = fs::current_path();
        fs::create_directories(m_root.path() / "elsewhere");
        fs::current_path(m_root.path() / "elsewhere");
    }
    ~Launcher() override { fs::current_path(m_env_folder); }

    fs::path record_path() const { return m_root.path() / "record"; }
    fs::path staging() const { return m_root.path() / "game.staging"; }

    /// Installed 0.1.5, its launcher and client the stand-in, and 0.1.6 waiting in the staging folder: the same
    /// programs (changed by `change`) and a marker file telling the two apart.
    void stage_update(std::function<void(fs::path const&)> const& change)
    {
        install_client(m_game, "quellix");
        install_client(m_game, "quellix-classic");
        test::write_text_file(m_game / "version.txt", "0.1.5\n");
        test::write_text_file(m_game / "marker", "old");
        auto const tree = m_root.path() / "tree";
        fs::remove_all(tree);
        fs::create_directories(tree);
        install_client(tree, "quellix");
        install_client(tree, "quellix-classic");
        test::write_text_file(tree / "marker", "new");
        change(tree);
        auto const installation = update::locate_installation(m_game).value();
        fs::create_directories(installation.staging_folder());
        fs::permissions(installation.staging_folder(), fs::perms(0700));
        auto const package = installation.staging_folder() / "p.tar.gz";
        ASSERT_TRUE(update::write_package(tree, package, "version.txt", "0.1.6").has_value());
        ASSERT_TRUE(update::write_pending_update(
            installation, { "0.1.6", "p.tar.gz", update::file_sha256_text(package).value() })
                        .has_value());
    }

    /// The stand-in client under `name` in `folder`.
    static void install_client(fs::path const& folder, std::string const& name)
    {
        fs::copy_file(QUELLIX_FAKE_CLIENT, folder / name, fs::copy_options::overwrite_existing);
        fs::permissions(folder / name, fs::perms(0755));
    }

    void prefer(std::string const& content)
    {
        fs::create_directories(m_root.path() / "appdata" / "Zorvane Quellix");
        test::write_text_file(m_root.path() / "appdata" / "Zorvane Quellix" / "renderer.txt", content);
    }

    /// Runs the launcher, waits for what it started and reads its record.
    std::optional<ClientRecord> launch(
        std::vector<char const*> arguments, LaunchOutcome* outcome_out = nullptr, LauncherOptions const& options = {})
    {
        fs::remove(record_path());
        arguments.insert(arguments.begin(), "quellix");
        auto const outcome = run_launcher(arguments, m_game, options);
        if (outcome_out)
            *outcome_out = outcome;
        std::optional<int> process;
        if (auto const* started = std::get_if<launch_outcome::Started>(&outcome))
            process = started->process_id;
        if (auto const* restarted = std::get_if<launch_outcome::Restarted>(&outcome))
            process = restarted->process_id;
        if (!process)
            return std::nullopt;
        EXPECT_EQ(test::exit_status_of(*process), 0);
        auto const text = test::read_text_file(record_path());
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
            fields.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (fields.size() < 2)
            return std::nullopt;
        return ClientRecord { fields[0], fields[1], { fields.begin() + 2, fields.end() } };
    }

    test::TempDir m_root;
    fs::path m_game { m_root.path() / "game" };
    test::EnvGuard m_env;
    fs::path m_env_folder;
};

TEST(RendererChoice, IsExactlyOneOfTheTwoWordsAfterTrimming)
{
    struct Case {
        std::string text;
        std::optional<std::string_view> choice;
    };
    Case const cases[] = {
        { "classic", "classic" },
        { "modern\n", "modern" },
        { "\r\n\t modern \u3000\u2028", "modern" },
        { "Modern", std::nullopt },
        { "MODERN\n", std::nullopt },
        { "modern classic", std::nullopt },
        { "", std::nullopt },
        { "\xFFmodern", std::nullopt },
        { std::string("modern\0", 7), std::nullopt },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(renderer_choice_from_text(test.text), test.choice);
    }
}

TEST_F(Launcher, ReadsThePreferenceFromTheDataFolderAndCreatesNothingWithoutOne)
{
    prefer("modern\n");
    EXPECT_EQ(read_renderer_choice(), "modern");
    prefer(std::string(5000, ' ') + "modern");
    EXPECT_EQ(read_renderer_choice(), std::nullopt);
    fs::remove(m_root.path() / "appdata" / "Zorvane Quellix" / "renderer.txt");
    EXPECT_EQ(read_renderer_choice(), std::nullopt);

    // With no per-user data folder named, no folder is made.
    m_env.set("APPDATA", "");
    m_env.unset("XDG_DATA_HOME");
    m_env.unset("HOME");
    fs::remove_all(m_root.path() / "appdata");
    EXPECT_EQ(read_renderer_choice(), std::nullopt);
    EXPECT_FALSE(fs::exists(m_root.path() / "appdata"));
}

TEST_F(Launcher, FindsTheFirstCandidateThatIsAFile)
{
    struct Case {
        char const* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        /// Links named quellix-classic to this target, when set.
        std::optional<std::string> classic_link;
        std::optional<std::string_view> preferred;
        std::optional<std::string> found;
    };
    Case const cases[] = {
        { "the preferred one", { "quellix-classic", "quellix-modern" }, {}, {}, "modern", "quellix-modern" },
        { "classic without a preference", { "quellix-classic", "quellix-modern" }, {}, {}, std::nullopt,
            "quellix-classic" },
        { "classic when the preferred one is missing", { "quellix-classic" }, {}, {}, "modern", "quellix-classic" },
        { "modern as the last resort", { "quellix-modern" }, {}, {}, std::nullopt, "quellix-modern" },
        { "a folder does not count", {}, { "quellix-classic" }, {}, std::nullopt, std::nullopt },
        { "a link to a file counts", { "client" }, {}, "client", std::nullopt, "quellix-classic" },
        { "a broken link does not", {}, {}, "missing", std::nullopt, std::nullopt },
        { "nothing", {}, {}, {}, "classic", std::nullopt },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        test::TempDir folder;
        for (auto const& file : test.files)
            test::write_text_file(folder.path() / file, "x");
        for (auto const& sub : test.folders)
            fs::create_directories(folder.path() / sub);
        if (test.classic_link)
            fs::create_symlink(*test.classic_link, folder.path() / "quellix-classic");
        auto const found = find_client_executable(folder.path(), test.preferred);
        ASSERT_EQ(found.has_value(), test.found.has_value());
        if (test.found) {
            EXPECT_EQ(*found, folder.path() / *test.found);
        }
    }
}

TEST_F(Launcher, StartsThePreferredClientWithItsArgumentsUnchangedInTheGameFolder)
{
    install_client(m_game, "quellix-classic");
    install_client(m_game, "quellix-modern");
    struct Case {
        char const* preference;
        char const* program;
    };
    Case const cases[] = {
        { "modern\n", "quellix-modern" },
        { "Modern", "quellix-classic" },
        { "", "quellix-classic" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.preference);
        prefer(test.preference);
        LaunchOutcome outcome;
        auto const record = launch({ "-u", "pilot name", "--port", "5001", "\xFF\xFEraw", "" }, &outcome);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->program, test.program);
        EXPECT_EQ(record->working_folder, m_game.string());
        EXPECT_EQ(
            record->arguments, (std::vector<std::string> { "-u", "pilot name", "--port", "5001", "\xFF\xFEraw", "" }));
        ASSERT_TRUE(std::holds_alternative<launch_outcome::Started>(outcome));
        EXPECT_EQ(std::get<launch_outcome::Started>(outcome).program, m_game / test.program);
    }
    // A hook argument later on the line is only an argument for the client.
    auto const record = launch({ "-u", "--install-hook" });
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->arguments, (std::vector<std::string> { "-u", "--install-hook" }));
}

TEST_F(Launcher, EndsAtOnceForAHookArgument)
{
    install_client(m_game, "quellix-classic");
    for (auto const* hook : { "--install-hook", "--updated-hook", "--obsolete-hook", "--uninstall-hook" }) {
        SCOPED_TRACE(hook);
        LaunchOutcome outcome;
        EXPECT_EQ(launch({ hook, "-u", "pilot" }, &outcome), std::nullopt);
        EXPECT_TRUE(std::holds_alternative<launch_outcome::HookExit>(outcome));
        EXPECT_FALSE(fs::exists(record_path()));
    }
}

TEST_F(Launcher, GivesTheFatalMessageWhenNothingCanBeStarted)
{
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> prepare;
        bool has_game_folder;
        std::string message;
    };
    Case const cases[] = {
        { "no game folder", [](auto const&) {}, false, "Could not find the game's folder." },
        { "no client, a folder in its place",
            [](auto const& game) { fs::create_directories(game / "quellix-classic"); }, true,
            "The game's files are missing. Reinstall it from https://zorvane.net." },
        { "a client that may not run",
            [](auto const& game) {
                test::write_text_file(game / "quellix-classic", "not a program");
                fs::permissions(game / "quellix-classic", fs::perms(0644));
            },
            true, "Could not start the game: Permission denied" },
        { "a client that is no program",
            [](auto const& game) {
                test::write_text_file(game / "quellix-classic", "not a program");
                fs::permissions(game / "quellix-classic", fs::perms(0755));
            },
            true, "Could not start the game: Exec format error" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        test::TempDir root;
        auto const game = root.path() / "game";
        fs::create_directories(game);
        test.prepare(game);
        char const* const arguments[] = { "quellix", "-u", "pilot" };
        auto const outcome
            = run_launcher(arguments, test.has_game_folder ? std::optional<fs::path>(game) : std::nullopt);
        ASSERT_TRUE(std::holds_alternative<launch_outcome::Fatal>(outcome));
        EXPECT_EQ(std::get<launch_outcome::Fatal>(outcome).message, test.message);
    }
}

TEST_F(Launcher, InstallsAWaitingUpdateAndKeepsTheOldFilesUntilTheNewClientStarted)
{
    stage_update([](fs::path const&) {});

    LaunchOutcome outcome;
    auto const restarted = launch({ "--port", "5001" }, &outcome);
    ASSERT_TRUE(std::holds_alternative<launch_outcome::Restarted>(outcome));
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ(restarted->program, "quellix");
    EXPECT_EQ(restarted->working_folder, m_game.string());
    EXPECT_EQ(restarted->arguments, (std::vector<std::string> { "--port", "5001" }));
    EXPECT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.6\n");
    EXPECT_EQ(test::read_text_file(m_game / "marker"), "new");
    // The old files wait until the new client has started once.
    EXPECT_EQ(test::read_text_file(staging() / "previous" / "marker"), "old");

    // The next start has nothing to install and starts the client, which keeps the update.
    auto const started = launch({ "--port", "5001" }, &outcome);
    ASSERT_TRUE(std::holds_alternative<launch_outcome::Started>(outcome));
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->program, "quellix-classic");
    EXPECT_EQ(test::read_text_file(m_game / "marker"), "new");
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(Launcher, StartsWhatIsInstalledWhenItsOwnFilesWereMovedAsideByAnUpdate)
{
    stage_update([](fs::path const&) {});
    LaunchOutcome outcome;
    ASSERT_TRUE(launch({}, &outcome).has_value());
    ASSERT_TRUE(std::holds_alternative<launch_outcome::Restarted>(outcome));

    // A launcher started from the old files just as they were swapped out finds itself in the staging folder.
    fs::remove(record_path());
    char const* const arguments[] = { "quellix", "-u", "pilot" };
    outcome = run_launcher(arguments, staging() / "previous");
    ASSERT_TRUE(std::holds_alternative<launch_outcome::Started>(outcome));
    EXPECT_EQ(std::get<launch_outcome::Started>(outcome).program, m_game / "quellix-classic");
    EXPECT_EQ(test::exit_status_of(std::get<launch_outcome::Started>(outcome).process_id), 0);
    EXPECT_EQ(test::read_text_file(m_game / "marker"), "new");
}

TEST_F(Launcher, GoesBackToTheOldFilesWhenTheNewProgramsCannotStart)
{
    auto const replace = [](char const* name, std::string const& content) {
        return [name, content](fs::path const& tree) {
            test::write_text_file(tree / name, content);
            fs::permissions(tree / name, fs::perms(0755));
        };
    };
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> change;
        /// The update is installed by a first start, whose new launcher (the stand-in) leaves it to the next.
        bool installed_first;
        std::string error;
    };
    Case const cases[] = {
        { "a client that is no program", replace("quellix-classic", "not a program"), true,
            "the client of v0.1.6 could not start: Exec format error" },
        { "a client that ends before it starts", replace("quellix-classic", "#!/bin/sh\nexit 3\n"), true,
            "the client of v0.1.6 ended before it started: it ended with status 3" },
        { "a client killed before its first frame", replace("quellix-classic", "#!/bin/sh\nkill -KILL $$\n"), true,
            "the client of v0.1.6 ended before it started: it was ended by a signal" },
        // Also a client that ends well but never showed a frame (a quit signal while it starts ends it so).
        { "a client that ends with status 0 before its first frame", replace("quellix-classic", "#!/bin/sh\nexit 0\n"),
            true, "the client of v0.1.6 ended before it started: it ended with status 0" },
        { "a launcher that is no program", replace("quellix", "not a program"), false,
            "the launcher of v0.1.6 could not start: Exec format error" },
        { "a launcher that fails", replace("quellix", "#!/bin/sh\nexit 1\n"), false,
            "the launcher of v0.1.6 did not start the game: it ended with status 1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_game);
        fs::remove_all(staging());
        fs::create_directories(m_game);
        stage_update(c.change);

        LaunchOutcome outcome;
        if (c.installed_first) {
            ASSERT_TRUE(launch({ "-u", "pilot" }, &outcome).has_value());
            ASSERT_TRUE(std::holds_alternative<launch_outcome::Restarted>(outcome));
            ASSERT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.6\n");
        }
        // The old client runs, in the old files.
        auto const started = launch({ "-u", "pilot" }, &outcome);
        ASSERT_TRUE(std::holds_alternative<launch_outcome::Started>(outcome));
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(started->program, "quellix-classic");
        EXPECT_EQ(started->arguments, (std::vector<std::string> { "-u", "pilot" }));
        EXPECT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.5\n");
        EXPECT_EQ(test::read_text_file(m_game / "marker"), "old");
        // The package is known as failed, and nothing else of it is left.
        auto const installation = update::locate_installation(m_game).value();
        auto const failed = update::failed_update(installation);
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->version, "0.1.6");
        EXPECT_EQ(failed->error, c.error);
        // Nothing of the update waits: the next start is an ordinary one.
        EXPECT_EQ(std::distance(fs::directory_iterator(staging()), {}), 1);
        EXPECT_EQ(update::unconfirmed_update(installation), std::nullopt);
    }
}

/// The launcher that a second double-click starts while the first one installs (see the test below).
struct SecondLauncher {
    fs::path game;
    std::optional<LaunchOutcome> outcome;
    bool package_untouched { false };
};
SecondLauncher* g_second_launcher = nullptr;

/// Runs inside the first launcher's install, just before its swap: the second launcher, which may not wait for the
/// first, starts what is installed and leaves the staging folder alone.
void run_second_launcher()
{
    auto& second = *g_second_launcher;
    auto const staging = fs::path(second.game.string() + ".staging");
    auto const before = test::read_text_file(staging / "pending.json");
    char const* const arguments[] = { "quellix", "-u", "second" };
    LauncherOptions options;
    options.staging_wait = std::chrono::milliseconds(0);
    second.outcome = run_launcher(arguments, second.game, options);
    if (auto const* started = std::get_if<launch_outcome::Started>(&*second.outcome)) {
        EXPECT_EQ(test::exit_status_of(started->process_id), 0);
    }
    second.package_untouched = fs::exists(staging / "pending.json")
        && test::read_text_file(staging / "pending.json") == before && fs::exists(staging / "p.tar.gz");
}

TEST_F(Launcher, TwoLaunchersAtOnceLeaveTheOldGameToComeBackWhenTheNewClientFails)
{
    stage_update([](fs::path const& tree) {
        test::write_text_file(tree / "quellix-classic", "#!/bin/sh\nexit 3\n");
        fs::permissions(tree / "quellix-classic", fs::perms(0755));
    });
    SecondLauncher second { m_game, std::nullopt, false };
    g_second_launcher = &second;
    LauncherOptions options;
    options.before_swap = run_second_launcher;

    LaunchOutcome outcome;
    ASSERT_TRUE(launch({ "-u", "first" }, &outcome, options).has_value());
    g_second_launcher = nullptr;
    ASSERT_TRUE(std::holds_alternative<launch_outcome::Restarted>(outcome));
    ASSERT_TRUE(second.outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<launch_outcome::Started>(*second.outcome));
    EXPECT_EQ(std::get<launch_outcome::Started>(*second.outcome).program, m_game / "quellix-classic");
    EXPECT_TRUE(second.package_untouched);
    EXPECT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.6\n");

    // The new client fails at its first start: the old game comes back, whole.
    auto const started = launch({ "-u", "pilot" }, &outcome);
    ASSERT_TRUE(std::holds_alternative<launch_outcome::Started>(outcome));
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.5\n");
    EXPECT_EQ(test::read_text_file(m_game / "marker"), "old");
    auto const failed = update::failed_update(update::locate_installation(m_game).value());
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->error, "the client of v0.1.6 ended before it started: it ended with status 3");
}

TEST_F(Launcher, StartsTheInstalledClientWhenAWaitingUpdateCannotBeInstalledAndDoesNotTryItAgain)
{
    install_client(m_game, "quellix");
    install_client(m_game, "quellix-classic");
    test::write_text_file(m_game / "version.txt", "0.1.5\n");
    auto const installation = update::locate_installation(m_game).value();
    fs::create_directories(installation.staging_folder());
    fs::permissions(installation.staging_folder(), fs::perms(0700));
    test::write_text_file(installation.staging_folder() / "p.tar.gz", "not a package");
    auto const sha256 = update::file_sha256_text(installation.staging_folder() / "p.tar.gz").value();
    ASSERT_TRUE(update::write_pending_update(installation, { "0.1.6", "p.tar.gz", sha256 }).has_value());

    LaunchOutcome outcome;
    auto const started = launch({ "-u", "pilot" }, &outcome);
    ASSERT_TRUE(std::holds_alternative<launch_outcome::Started>(outcome));
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->program, "quellix-classic");
    EXPECT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.5\n");
    // Neither the package nor its record waits any more: the next start does not unpack it again.
    EXPECT_FALSE(fs::exists(installation.staging_folder() / "pending.json"));
    EXPECT_FALSE(fs::exists(installation.staging_folder() / "p.tar.gz"));
    auto const failed = update::failed_update(installation);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->version, "0.1.6");
    EXPECT_EQ(failed->sha256, sha256);
}

}
}
