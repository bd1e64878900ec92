// The update check: its status sequences with a scripted manager, the progress relay, the sign-in gate, the texts
// of the statuses and the ways a check is started or left off.
#include "update/update_check.h"

#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/update_status_names.h"
#include "update/release_config.h"

#include <gtest/gtest.h>

namespace quellix::update {
namespace {

// TARGET is the log target the check writes under. It builds the expected lines and counts
// matches.
constexpr std::string_view TARGET = "quellix::update";

/// What a scripted manager does when the check runs.
struct ManagerScript {
    // This must parse, because installed_version calls value() on it.
    std::string installed;
    /// Stored as the policy's minimum by the check, as the feed operation does.
    std::optional<std::string> minimum;
    /// The check's error, or else the newer version found (none: up to date).
    std::optional<std::string> check_error;
    std::optional<std::string> newer;
    // These values are sent as given, even outside 0 to 100, so the check's clamping can be seen.
    std::vector<int16_t> progress;
    std::optional<std::string> download_error;
    std::optional<std::string> apply_error;
};

// The scripted manager replays a ManagerScript. Before reporting the check's outcome, it stores
// any scripted minimum in the slot it shares with update_thread_main. It counts apply calls
// through a reference to the test's counter.
class ScriptedManager final : public UpdateManager {
public:
    // apply_calls is held by reference, so the counter must outlive the manager.
    ScriptedManager(ManagerScript script, SharedMinimumVersion minimum, int& apply_calls)
        : m_script(std::move(script))
        , m_minimum(std::move(minimum))
        , m_apply_calls(apply_calls)
    {
    }
    SemVer installed_version() const override { return parse_semver(m_script.installed).value(); }
    base::Result<std::optional<NewRelease>, std::string> check_for_updates() override
    {
        // The minimum is stored before the error is returned. This is why a failing check can
        // still give BelowMinimum first and then Failed.
        if (m_script.minimum)
            **m_minimum->lock() = parse_semver(*m_script.minimum).value();
        if (m_script.check_error)
            return base::Unexpected(*m_script.check_error);
        if (!m_script.newer)
            return std::optional<NewRelease> {};
        // The release carries the scripted version, and its second member is value-initialised.
        return std::optional<NewRelease>(NewRelease { *m_script.newer, {} });
    }
    base::Result<void, std::string> download_update(NewRelease const&, base::Sender<int16_t> progress) override
    {
        // Send results are ignored, so a channel nobody reads does not cut the download short.
        for (auto value : m_script.progress)
            (void)progress.send(value);
        if (m_script.download_error)
            return base::Unexpected(*m_script.download_error);
        return {};
    }
    base::Result<void, std::string> apply_and_restart(NewRelease const&) override
    {
        // The counter rises even when applying then fails. The "installing fails" case therefore
        // expects 1.
        ++m_apply_calls;
        if (m_script.apply_error)
            return base::Unexpected(*m_script.apply_error);
        // A real manager ends the process here.
        return {};
    }

private:
    ManagerScript m_script;
    SharedMinimumVersion m_minimum;
    int& m_apply_calls;
};

// Each test gets a fresh shared slot with no version. The check sees a minimum only after the
// manager stores one.
SharedMinimumVersion empty_minimum() { return std::make_shared<base::Poisonable<std::optional<SemVer>>>(); }

TEST(UpdateThread, SendsEachOutcomeInItsOrderAndLogsIt)
{
    struct LogLine {
        base::LogLevel level;
        std::string message;
    };
    struct Case {
        char const* name;
        ManagerScript script;
        std::vector<std::string> statuses;
        std::vector<LogLine> log;
        int apply_calls;
    };
    using base::LogLevel;
    // Only the cases below the minimum reach apply_and_restart; an ordinary newer release stops at
    // Ready. A download always begins with "Downloading 0" before any progress. Progress 140
    // becomes 100 and -3 becomes 0. A pre-release such as 0.2.0-beta is below its release 0.2.0.
    Case const cases[] = {
        { "the latest release, at the minimum", { "0.1.5", "0.1.5", {}, {}, {}, {}, {} }, { "UpToDate" },
            { { LogLevel::Info, "v0.1.5 is the latest release" } }, 0 },
        { "the check fails", { "0.1.5", {}, "policy.linux.json: timed out", {}, {}, {}, {} }, { "Failed" },
            { { LogLevel::Warn, "the update check failed: policy.linux.json: timed out" } }, 0 },
        { "below the minimum, nothing newer", { "0.1.5", "0.1.6", {}, {}, {}, {}, {} }, { "BelowMinimum", "Failed" },
            { { LogLevel::Warn, "v0.1.5 is below the minimum version and may not connect" },
                { LogLevel::Error, "v0.1.5 is below the minimum version, but no newer release is published" } },
            0 },
        { "below the minimum when the list then fails",
            { "0.1.5", "0.1.6", "releases.linux.json is not signed with the release key", {}, {}, {}, {} },
            { "BelowMinimum", "Failed" },
            { { LogLevel::Warn, "v0.1.5 is below the minimum version and may not connect" },
                { LogLevel::Warn, "the update check failed: releases.linux.json is not signed with the release key" } },
            0 },
        { "a pre-release is below its release", { "0.2.0-beta", "0.2.0", {}, {}, {}, {}, {} },
            { "BelowMinimum", "Failed" },
            { { LogLevel::Warn, "v0.2.0-beta is below the minimum version and may not connect" },
                { LogLevel::Error, "v0.2.0-beta is below the minimum version, but no newer release is published" } },
            0 },
        { "a newer release downloads; progress is clamped",
            { "0.1.5", "0.1.5", {}, "0.1.6", { 140, -3, 50, 100 }, {}, {} },
            { "Downloading 0.1.6 0", "Downloading 0.1.6 100", "Downloading 0.1.6 0", "Downloading 0.1.6 50",
                "Downloading 0.1.6 100", "Ready 0.1.6" },
            { { LogLevel::Info, "downloading v0.1.6" }, { LogLevel::Info, "v0.1.6 is downloaded and verified" } }, 0 },
        { "the download fails", { "0.1.5", {}, {}, "0.1.6", { 10 }, "SHA256 checksum mismatch", {} },
            { "Downloading 0.1.6 0", "Downloading 0.1.6 10", "Failed" },
            { { LogLevel::Info, "downloading v0.1.6" },
                { LogLevel::Error, "downloading v0.1.6 failed: SHA256 checksum mismatch" } },
            0 },
        { "below the minimum, a newer release: install and restart", { "0.1.5", "0.1.6", {}, "0.1.6", {}, {}, {} },
            { "BelowMinimum", "Downloading 0.1.6 0", "Ready 0.1.6" },
            { { LogLevel::Warn, "v0.1.5 is below the minimum version and may not connect" },
                { LogLevel::Info, "downloading v0.1.6" }, { LogLevel::Info, "v0.1.6 is downloaded and verified" },
                { LogLevel::Info, "restarting into v0.1.6" } },
            1 },
        { "installing fails", { "0.1.5", "0.1.6", {}, "0.1.6", {}, {}, "No space left on device" },
            { "BelowMinimum", "Downloading 0.1.6 0", "Ready 0.1.6", "Failed" },
            { { LogLevel::Warn, "v0.1.5 is below the minimum version and may not connect" },
                { LogLevel::Info, "downloading v0.1.6" }, { LogLevel::Info, "v0.1.6 is downloaded and verified" },
                { LogLevel::Info, "restarting into v0.1.6" },
                { LogLevel::Error, "could not install v0.1.6: No space left on device" } },
            1 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        test::LogCapture log;
        int apply_calls = 0;
        auto const minimum = empty_minimum();
        auto [sender, receiver] = base::make_channel<UpdateStatus>();
        // On this thread: the relay thread it starts has ended when it returns.
        update_thread_main(std::make_unique<ScriptedManager>(test.script, minimum, apply_calls), minimum, sender);
        // update_thread_main has returned, so draining once collects every status it sent.
        std::vector<std::string> statuses;
        for (auto const& status : receiver.drain())
            statuses.push_back(test::status_name(status));
        EXPECT_EQ(statuses, test.statuses);
        EXPECT_EQ(apply_calls, test.apply_calls);
        // The expected lines take the form "LEVEL target] message", matching what the loop below
        // cuts from each captured line.
        std::vector<std::string> expected_log;
        for (auto const& line : test.log)
            expected_log.push_back(
                std::string(base::level_name(line.level)) + " " + std::string(TARGET) + "] " + line.message);
        std::vector<std::string> logged;
        for (auto const& line : log.lines()) {
            // "[time LEVEL target] message\n": the level onwards, without the padding and the line break.
            auto const after_time = line.substr(line.find(' ') + 1);
            auto const level_end = after_time.find(' ');
            auto const rest = after_time.substr(after_time.find_first_not_of(' ', level_end));
            logged.push_back(after_time.substr(0, level_end) + " " + rest.substr(0, rest.size() - 1));
        }
        EXPECT_EQ(logged, expected_log);
    }
}

// Dropping the receiver must not stop the check. It still downloads and installs, so apply is
// called once.
TEST(UpdateThread, IgnoresAStatusChannelNobodyReads)
{
    int apply_calls = 0;
    auto const minimum = empty_minimum();
    auto [sender, receiver] = base::make_channel<UpdateStatus>();
    {
        // Moving the receiver into this block destroys it at the closing brace, before the check
        // runs.
        auto gone = std::move(receiver);
    }
    update_thread_main(std::make_unique<ScriptedManager>(
                           ManagerScript { "0.1.5", "0.1.6", {}, "0.1.6", { 1, 2 }, {}, {} }, minimum, apply_calls),
        minimum, sender);
    EXPECT_EQ(apply_calls, 1);
}

TEST(UpdateCheck, TakesStatusesAndGatesTheSignIn)
{
    using Gate = UpdateCheck::Gate;
    using namespace update_status;
    struct Case {
        char const* name;
        std::vector<UpdateStatus> sent;
        double now_ms;
        char const* latest;
        bool below_minimum;
        Gate gate;
    };
    // The check starts at 1000 ms.
    Case const cases[] = {
        { "no status yet", {}, 1000.0, "Checking", false, Gate::Hold },
        { "no status 4.999 s on", {}, 5999.0, "Checking", false, Gate::Hold },
        { "no status 5 s on", {}, 6000.0, "Checking", false, Gate::Proceed },
        { "up to date", { UpToDate {} }, 1001.0, "UpToDate", false, Gate::Proceed },
        { "failed", { Failed {} }, 1001.0, "Failed", false, Gate::Proceed },
        { "downloading", { Downloading { "0.1.6", 0 }, Downloading { "0.1.6", 40 } }, 1001.0, "Downloading 0.1.6 40",
            false, Gate::Proceed },
        { "below the minimum, still checking", { BelowMinimum {} }, 9000.0, "Checking", true, Gate::Refuse },
        { "below the minimum, then ready", { BelowMinimum {}, Downloading { "0.1.6", 0 }, Ready { "0.1.6" } }, 1001.0,
            "Ready 0.1.6", true, Gate::Refuse },
    };
    // With no status, the sign-in is held until SIGN_IN_HOLD_MS (5000 ms) after the start, then
    // allowed. Any status other than BelowMinimum allows it at once. BelowMinimum refuses the
    // sign-in whatever the time or later statuses. It sets the flag without replacing latest,
    // which is why the 9000 ms case still reads Checking.
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto [sender, receiver] = base::make_channel<UpdateStatus>();
        // The check is started at 1000 ms, the time the case timestamps are measured from.
        auto check = UpdateCheck::running(std::move(receiver), 1000.0);
        for (auto const& status : test.sent)
            (void)sender.send(status);
        // One poll takes every status already sent, and latest becomes the last of them.
        check.poll();
        EXPECT_TRUE(check.is_running());
        EXPECT_EQ(test::status_name(check.latest()), test.latest);
        EXPECT_EQ(check.below_minimum(), test.below_minimum);
        EXPECT_EQ(check.sign_in_gate(test.now_ms), test.gate);
    }
    // A disabled check has no channel. It reports Checking forever but never holds or refuses a
    // sign-in.
    auto disabled = UpdateCheck::disabled();
    disabled.poll();
    EXPECT_FALSE(disabled.is_running());
    EXPECT_EQ(test::status_name(disabled.latest()), "Checking") << "a disabled check takes no status";
    EXPECT_EQ(disabled.sign_in_gate(0.0), Gate::Proceed);
}

TEST(UpdateCheck, GivesEachStatusItsLine)
{
    using namespace update_status;
    struct Case {
        UpdateStatus status;
        bool below_minimum;
        std::optional<std::string> text;
    };
    // below_minimum changes only the Ready and Failed lines, turning them into a restart notice
    // and a manual-download notice. BelowMinimum itself has no line of its own.
    Case const cases[] = {
        { Checking {}, false, "Checking for updates..." },
        { UpToDate {}, false, "Up to date." },
        { Downloading { "0.1.6", 42 }, false, "Downloading v0.1.6: 42%" },
        { Ready { "0.1.6" }, false, "v0.1.6 installs the next time you start the game." },
        { Ready { "0.1.6" }, true, "Restarting into v0.1.6..." },
        { Failed {}, false, "Could not check for updates." },
        { Failed {}, true, "The update failed. Get the new version at https://zorvane.net." },
        { BelowMinimum {}, true, std::nullopt },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test::status_name(test.status) + (test.below_minimum ? " below" : ""));
        EXPECT_EQ(update_status_text(test.status, test.below_minimum), test.text);
    }
}

// A key that does not parse stops the check before any manager is made, and is logged as an error.
// A manager that cannot be made means this is not an installed copy, and is logged as info. Both
// leave exactly one log line.
TEST(StartUpdateCheck, LeavesTheCheckOffWithoutAKeyOrAnInstallation)
{
    std::string const good_key(64, 'a');
    struct Case {
        char const* name;
        std::string key_text;
        std::optional<std::string> manager_error;
        base::LogLevel level;
        std::string log;
    };
    Case const cases[] = {
        { "a broken key", "abc", std::nullopt, base::LogLevel::Error,
            "no update check: release-key.pub is not a 32-byte hex key" },
        { "not an installed copy", good_key, "/build/client holds no version.txt", base::LogLevel::Info,
            "no update check, this is not an installed copy: /build/client holds no version.txt" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        test::LogCapture log;
        bool manager_made = false;
        UpdateCheckConfig config;
        config.key_text = test.key_text;
        // This dereferences manager_error, so it must run only in the case that sets it. The check
        // on manager_made below confirms that.
        config.make_manager = [&](ReleaseSource) -> base::Result<std::unique_ptr<UpdateManager>, std::string> {
            manager_made = true;
            return base::Unexpected(*test.manager_error);
        };
        auto const check = start_update_check(std::move(config));
        EXPECT_FALSE(check.is_running());
        EXPECT_EQ(manager_made, test.manager_error.has_value());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count(TARGET, test.log), 1u);
        // The one captured line carries the level expected for its case.
        EXPECT_NE(log.lines()[0].find(base::level_name(test.level)), std::string::npos);
    }
}

TEST(StartUpdateCheck, RunsTheCheckOnItsThreadWithTheSourceItWasGiven)
{
    test::LogCapture log;
    int apply_calls = 0;
    std::optional<ReleaseSource> given;
    UpdateCheckConfig config;
    config.base = "https://updates.example/game";
    // Sixty-four upper-case hex letters with a trailing newline are accepted, which shows case and
    // the line break are tolerated. Each "AA" pair gives a byte 0xAA, filling all 32 bytes.
    config.key_text = std::string(64, 'A') + "\n";
    config.now_ms = 250.0;
    config.make_manager = [&](ReleaseSource source) -> base::Result<std::unique_ptr<UpdateManager>, std::string> {
        given = source;
        // The manager is handed the source's minimum_version slot, the same one the check reads.
        return std::unique_ptr<UpdateManager>(std::make_unique<ScriptedManager>(
            ManagerScript { "0.1.5", {}, {}, {}, {}, {}, {} }, source.minimum_version, apply_calls));
    };
    auto check = start_update_check(std::move(config));
    ASSERT_TRUE(check.is_running());
    // Nothing is taken before the first poll: the check is Checking, and holds a sign-in until five seconds after
    // the start it was given.
    EXPECT_EQ(check.sign_in_gate(250.0 + SIGN_IN_HOLD_MS - 1.0), UpdateCheck::Gate::Hold);
    // The hold ends at exactly SIGN_IN_HOLD_MS after the start, not one millisecond later.
    EXPECT_EQ(check.sign_in_gate(250.0 + SIGN_IN_HOLD_MS), UpdateCheck::Gate::Proceed);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->base, "https://updates.example/game");
    EXPECT_EQ(given->key, ReleaseKey { [] {
        ReleaseKey key {};
        key.fill(0xAA);
        return key;
    }() });
    // Polling continues until the status leaves Checking, which waits for the check thread.
    ASSERT_TRUE(test::poll_until_status_changes(check, "Checking"));
    EXPECT_EQ(test::status_name(check.latest()), "UpToDate");
}

TEST(StartUpdateCheck, TakesTheBaseFromTheEnvironmentUnlessItIsEmpty)
{
    struct Case {
        char const* name;
        std::optional<std::string> variable;
        std::string base;
    };
    Case const cases[] = {
        { "unset", std::nullopt, release_config::BUILT_IN_UPDATE_URL },
        { "empty", "", release_config::BUILT_IN_UPDATE_URL },
        { "a folder", "/srv/feed", "/srv/feed" },
        { "an address", "https://mirror.example/game", "https://mirror.example/game" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // EnvGuard puts the variable back when each case ends.
        test::EnvGuard env;
        env.assign("QUELLIX_UPDATE_URL", test.variable);
        auto const config = default_update_check_config();
        EXPECT_EQ(config.base, test.base);
        EXPECT_EQ(config.key_text, release_config::BUILT_IN_RELEASE_KEY);
    }
    // The built-in base must be an https address.
    EXPECT_EQ(std::string_view(release_config::BUILT_IN_UPDATE_URL).substr(0, 8), "https://");
    // The built-in key must parse as a release key, or every installed copy would log a broken
    // key.
    EXPECT_TRUE(release_public_key(release_config::BUILT_IN_RELEASE_KEY).has_value());
}

TEST(StartUpdateCheck, IsOffForAProgramRunFromABuildFolder)
{
    // The test program is not an installed copy: no version file lies beside it.
    test::LogCapture log;
    // This uses the default configuration, so the test program's own folder is what gets checked
    // for an installation.
    auto const check = start_update_check();
    EXPECT_FALSE(check.is_running());
    ASSERT_EQ(log.lines().size(), 1u);
    // INFO is padded with a second space, which this exact substring relies on.
    EXPECT_NE(log.lines()[0].find("INFO  quellix::update] no update check, this is not an installed copy: "),
        std::string::npos)
        << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("holds no version.txt"), std::string::npos);
}

}
}
