// The update check: on a thread named "update" the installation's manager checks the signed release feed,
// downloads and verifies a newer package while the player signs in, and reports what happens as UpdateStatus
// values that the sign-in screen reads once a frame through its UpdateCheck.
//
// Threads: the main thread creates the check and drains the status channel; the "update" thread owns the manager
// and sends statuses; during a download an unnamed relay thread turns the manager's progress into Downloading
// statuses. The policy's minimum version, behind its lock, is the only state they share.
#pragma once

#include "base/channel.h"
#include "base/result.h"
#include "update/release_source.h"
#include "update/semver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quellix::update {

namespace update_status {
/// What the screen shows before the first status arrives; never sent.
struct Checking {
    bool operator==(Checking const&) const = default;
};
/// The installed version is the newest published.
struct UpToDate {
    bool operator==(UpToDate const&) const = default;
};
/// A newer version is being downloaded.
struct Downloading {
    std::string version;
    /// 0 to 100.
    uint8_t percent { 0 };
    bool operator==(Downloading const&) const = default;
};
/// The newer version is downloaded and verified.
struct Ready {
    std::string version;
    bool operator==(Ready const&) const = default;
};
/// The check, download or install failed, or the version is below the minimum and nothing newer is published.
struct Failed {
    bool operator==(Failed const&) const = default;
};
/// The installed version is below the policy's minimum: it only sets the check's below-minimum flag.
struct BelowMinimum {
    bool operator==(BelowMinimum const&) const = default;
};
}

using UpdateStatus = std::variant<update_status::Checking, update_status::UpToDate, update_status::Downloading,
    update_status::Ready, update_status::Failed, update_status::BelowMinimum>;

/// The address of the game's web site, given where a new version must be fetched by hand.
inline constexpr std::string_view GAME_WEB_SITE = "https://zorvane.net";

/// The line the sign-in screen shows for a status; none for BelowMinimum, which has no text of its own.
std::optional<std::string> update_status_text(UpdateStatus const& status, bool below_minimum);

/// A newer release than the installed one, as the manager found it in the feed.
struct NewRelease {
    /// As the feed spells it.
    std::string version;
    ReleaseAsset asset;
};

/// The installation's side of updating: which version is installed, what the feed offers, the download and
/// installing. Runs on the "update" thread.
class UpdateManager {
public:
    virtual ~UpdateManager() = default;
    virtual SemVer installed_version() const = 0;
    /// Reads the feed (which fills the source's minimum version); none when nothing newer is published.
    virtual base::Result<std::optional<NewRelease>, std::string> check_for_updates() = 0;
    /// Downloads and verifies the package, sending progress values (percent, not clamped by the sender) on
    /// `progress`, which it gives up before returning.
    virtual base::Result<void, std::string> download_update(NewRelease const& release, base::Sender<int16_t> progress)
        = 0;
    /// Installs the downloaded package and starts the game again, ending this process; returns only when that
    /// failed.
    virtual base::Result<void, std::string> apply_and_restart(NewRelease const& release) = 0;
};

/// The body of the "update" thread.
void update_thread_main(
    std::unique_ptr<UpdateManager> manager, SharedMinimumVersion minimum_version, base::Sender<UpdateStatus> status);

/// The body of the relay thread: each progress value, clamped to 0..100, becomes Downloading(version, percent)
/// until the manager gives up its sending end.
void update_progress_relay(base::Receiver<int16_t> progress, base::Sender<UpdateStatus> status, std::string version);

/// The sign-in screen's handle on the check.
class UpdateCheck {
public:
    /// No check runs: the screen shows no update line and never waits for one.
    static UpdateCheck disabled();
    /// A check that reports on `status`, started at `started_ms` on the process clock.
    static UpdateCheck running(base::Receiver<UpdateStatus> status, double started_ms);

    bool is_running() const { return m_status.has_value(); }
    /// Takes every status waiting, without blocking: BelowMinimum sets the flag, any other replaces the latest.
    void poll();
    /// Checking until a status arrives.
    UpdateStatus const& latest() const { return m_latest; }
    /// Set by BelowMinimum; never cleared.
    bool below_minimum() const { return m_below_minimum; }

    enum class Gate {
        /// Hand the finished sign-in on to the game.
        Proceed,
        /// Keep it and ask again next frame: the check may still report that this version may not connect.
        Hold,
        /// Discard it: this version may not connect.
        Refuse,
    };
    /// What becomes of a finished sign-in at `now_ms`: with no check it goes on; below the minimum it is
    /// refused; while the check is still Checking it is held for SIGN_IN_HOLD_MS from the check's start.
    Gate sign_in_gate(double now_ms) const;

private:
    void take(UpdateStatus status);

    std::optional<base::Receiver<UpdateStatus>> m_status;
    UpdateStatus m_latest { update_status::Checking {} };
    double m_started_ms { 0.0 };
    bool m_below_minimum { false };
};

/// How long a finished sign-in waits for the check's first status.
inline constexpr double SIGN_IN_HOLD_MS = 5000.0;

/// What a check is started with.
struct UpdateCheckConfig {
    /// The feed's base: an https address or a folder.
    std::string base;
    /// The text of the release key (release-key.pub).
    std::string key_text;
    /// Test transport settings; the program leaves them at their defaults.
    HttpAccess http;
    /// Where the newest feed serial seen is kept between runs; empty: nowhere.
    std::filesystem::path seen_feeds_file;
    /// The manager of this installation for the source; the error when this is not an installed copy.
    std::function<base::Result<std::unique_ptr<UpdateManager>, std::string>(ReleaseSource)> make_manager;
    /// The check's start on the process clock.
    double now_ms { 0.0 };
};

/// The program's configuration: the base from QUELLIX_UPDATE_URL when it is set, valid UTF-8 and not empty, else
/// the built-in address; the built-in key; the feeds seen in the data folder; the manager of the installation the
/// running program belongs to.
UpdateCheckConfig default_update_check_config();

/// Starts the check, or gives a disabled one when the key is unusable (logged as an error), this is not an
/// installed copy (logged as information) or the thread cannot start.
UpdateCheck start_update_check(UpdateCheckConfig config);

/// The program's check: start_update_check(default_update_check_config()).
UpdateCheck start_update_check();

}
