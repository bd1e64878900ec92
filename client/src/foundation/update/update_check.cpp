// The update check's thread, its progress relay and the sign-in screen's side of the status channel.
#include "update/update_check.h"

#include "base/clock.h"
#include "base/env.h"
#include "base/thread.h"
#include "base/verify.h"
#include "platform/paths.h"
#include "update/installed_manager.h"
#include "update/release_config.h"
#include "update/seen_feeds.h"
#include "update/update_log_targets.h"

#include <chrono>
#include <fmt/format.h>

namespace quellix::update {

namespace {

// Merges the lambdas below into one visitor for std::visit.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

/// A send to a check nobody reads any more is dropped.
void send(base::Sender<UpdateStatus> const& status, UpdateStatus value) { (void)status.send(std::move(value)); }

}

// `below_minimum` changes only the Ready and Failed lines. Below the minimum a Ready version is
// installed at once, and a failure points to the web site.
std::optional<std::string> update_status_text(UpdateStatus const& status, bool below_minimum)
{
    return std::visit(
        Overloaded {
            [](update_status::Checking const&) -> std::optional<std::string> {
                return std::string("Checking for updates...");
            },
            [](update_status::UpToDate const&) -> std::optional<std::string> { return std::string("Up to date."); },
            [](update_status::Downloading const& downloading) -> std::optional<std::string> {
                return fmt::format("Downloading v{}: {}%", downloading.version, downloading.percent);
            },
            [below_minimum](update_status::Ready const& ready) -> std::optional<std::string> {
                if (below_minimum)
                    return fmt::format("Restarting into v{}...", ready.version);
                return fmt::format("v{} installs the next time you start the game.", ready.version);
            },
            [below_minimum](update_status::Failed const&) -> std::optional<std::string> {
                if (below_minimum)
                    return fmt::format("The update failed. Get the new version at {}.", GAME_WEB_SITE);
                return std::string("Could not check for updates.");
            },
            [](update_status::BelowMinimum const&) -> std::optional<std::string> { return std::nullopt; },
        },
        status);
}

// Runs until recv gives no value, which per the header happens once the manager has given up its
// sending end.
void update_progress_relay(base::Receiver<int16_t> progress, base::Sender<UpdateStatus> status, std::string version)
{
    while (true) {
        auto const value = progress.recv();
        if (!value)
            return;
        // Clamps before narrowing to uint8_t: -5 becomes 0 and 130 becomes 100, so no value wraps.
        auto const percent = static_cast<uint8_t>(*value < 0 ? 0 : (*value > 100 ? 100 : *value));
        // Every progress value is forwarded, repeats included.
        send(status, update_status::Downloading { version, percent });
    }
}

void update_thread_main(
    std::unique_ptr<UpdateManager> manager, SharedMinimumVersion minimum_version, base::Sender<UpdateStatus> status)
{
    auto const installed = manager->installed_version();
    auto const installed_text = to_string(installed);
    // The check reads the feed, which fills the source's minimum version, so the lock is read only
    // after it.
    auto check = manager->check_for_updates();

    bool below = false;
    {
        auto minimum = minimum_version->lock();
        // A poisoned lock ends the process; no flag is guessed from it.
        if (!minimum)
            base::panic("the minimum version's lock is poisoned");
        std::optional<SemVer> const& value = **minimum;
        // With no minimum published, the installed version is never below it.
        below = value.has_value() && installed < *value;
    }
    if (below) {
        UPDATE_LOG.warn("v{} is below the minimum version and may not connect", installed_text);
        // Sent before any outcome, so the screen refuses sign-in even if the check then fails.
        send(status, update_status::BelowMinimum {});
    }

    if (!check) {
        UPDATE_LOG.warn("the update check failed: {}", check.error());
        send(status, update_status::Failed {});
        return;
    }
    // Success with no release means nothing newer is published.
    if (!check->has_value()) {
        if (below) {
            UPDATE_LOG.error("v{} is below the minimum version, but no newer release is published", installed_text);
            send(status, update_status::Failed {});
        } else {
            UPDATE_LOG.info("v{} is the latest release", installed_text);
            send(status, update_status::UpToDate {});
        }
        return;
    }

    auto const& release = **check;
    UPDATE_LOG.info("downloading v{}", release.version);
    // Shows 0% before any progress arrives from the relay.
    send(status, update_status::Downloading { release.version, 0 });
    auto [progress_sender, progress_receiver] = base::make_channel<int16_t>();
    // Without a relay the download still runs; its progress values are then dropped.
    auto relay = base::Thread::spawn(std::string {},
        [receiver = std::make_shared<base::Receiver<int16_t>>(std::move(progress_receiver)), status,
            version = release.version]() mutable { update_progress_relay(std::move(*receiver), status, version); });
    // download_update gives up progress_sender before returning, which ends the relay's loop so
    // the join below returns.
    auto downloaded = manager->download_update(release, std::move(progress_sender));
    // Every Downloading value reaches the channel before the outcome does.
    if (relay)
        relay->join();

    if (!downloaded) {
        UPDATE_LOG.error("downloading v{} failed: {}", release.version, downloaded.error());
        send(status, update_status::Failed {});
        return;
    }
    UPDATE_LOG.info("v{} is downloaded and verified", release.version);
    send(status, update_status::Ready { release.version });
    // Above the minimum the package waits for the next start, as the Ready text says.
    if (!below)
        return;
    UPDATE_LOG.info("restarting into v{}", release.version);
    // apply_and_restart ends the process on success, so execution only continues here on failure.
    if (auto applied = manager->apply_and_restart(release); !applied) {
        UPDATE_LOG.error("could not install v{}: {}", release.version, applied.error());
        send(status, update_status::Failed {});
    }
}

// Without a receiver, is_running() is false and sign_in_gate always gives Proceed.
UpdateCheck UpdateCheck::disabled() { return UpdateCheck {}; }

UpdateCheck UpdateCheck::running(base::Receiver<UpdateStatus> status, double started_ms)
{
    UpdateCheck check;
    check.m_status.emplace(std::move(status));
    check.m_started_ms = started_ms;
    return check;
}

// BelowMinimum only sets the flag and leaves the latest status as it was, so the shown line keeps
// whatever came before or after it.
void UpdateCheck::take(UpdateStatus status)
{
    if (std::holds_alternative<update_status::BelowMinimum>(status))
        m_below_minimum = true;
    else
        m_latest = std::move(status);
}

// A disabled check has no channel and keeps Checking as its latest status.
void UpdateCheck::poll()
{
    if (!m_status)
        return;
    for (auto& status : m_status->drain())
        take(std::move(status));
}

// Example: a check started at 1000 ms that is still Checking gives Hold at 4000 ms and Proceed at
// 6500 ms. Below the minimum gives Refuse at any time, and any status other than Checking lets
// sign-in proceed.
UpdateCheck::Gate UpdateCheck::sign_in_gate(double now_ms) const
{
    if (!is_running())
        return Gate::Proceed;
    if (m_below_minimum)
        return Gate::Refuse;
    if (std::holds_alternative<update_status::Checking>(m_latest) && now_ms - m_started_ms < SIGN_IN_HOLD_MS)
        return Gate::Hold;
    return Gate::Proceed;
}

UpdateCheckConfig default_update_check_config()
{
    UpdateCheckConfig config;
    // An unset or empty variable falls back to the built-in address.
    auto const from_environment = base::env_var("QUELLIX_UPDATE_URL");
    config.base = from_environment && !from_environment->empty() ? *from_environment
                                                                 : std::string(release_config::BUILT_IN_UPDATE_URL);
    config.key_text = release_config::BUILT_IN_RELEASE_KEY;
    // Without a data folder the path stays empty, which the config reads as keeping no feed
    // serials.
    if (auto const folder = platform::data_dir())
        config.seen_feeds_file = *folder / SEEN_FEEDS_FILE_NAME;
    config.make_manager
        = [](ReleaseSource source) { return InstalledUpdateManager::for_running_program(std::move(source)); };
    // Taken here, so the sign-in hold counts from when the configuration is built.
    config.now_ms = base::monotonic_ms();
    return config;
}

UpdateCheck start_update_check(UpdateCheckConfig config)
{
    // An unusable key stops the check before any manager or thread exists.
    auto const key = release_public_key(config.key_text);
    if (!key) {
        UPDATE_LOG.error("no update check: {}", key.error());
        return UpdateCheck::disabled();
    }
    ReleaseSource source;
    source.base = std::move(config.base);
    source.key = *key;
    source.minimum_version = std::make_shared<base::Poisonable<std::optional<SemVer>>>();
    source.http = std::move(config.http);
    source.seen_feeds_file = std::move(config.seen_feeds_file);
    // Kept before `source` is moved into the manager, so the thread can read the value the feed
    // fills in.
    auto const minimum_version = source.minimum_version;
    auto manager = config.make_manager(std::move(source));
    if (!manager) {
        UPDATE_LOG.info("no update check, this is not an installed copy: {}", manager.error());
        return UpdateCheck::disabled();
    }

    auto [sender, receiver] = base::make_channel<UpdateStatus>();
    // The manager moves into the thread, and from then on only the "update" thread uses it.
    auto thread = base::Thread::spawn("update",
        [manager = std::make_shared<std::unique_ptr<UpdateManager>>(std::move(*manager)), minimum_version,
            sender = std::move(sender)]() mutable {
            update_thread_main(std::move(*manager), minimum_version, std::move(sender));
        });
    // If the thread does not start, the manager and both channel ends are dropped with the lambda.
    if (!thread)
        return UpdateCheck::disabled();
    // The thread is never joined; the main thread learns of it only through the status channel.
    thread->detach();
    return UpdateCheck::running(std::move(receiver), config.now_ms);
}

UpdateCheck start_update_check() { return start_update_check(default_update_check_config()); }

}
