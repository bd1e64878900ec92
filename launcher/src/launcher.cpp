// The launcher's steps in their fixed order: the hook arguments, the game folder, the waiting update, the
// preferred renderer, the client program and its start. Nothing is logged: the launcher ends at once (after an
// update, once the new programs have shown that they run) and keeps no log of its own; what goes wrong for the
// player is shown in the error box.
//
// One launcher at a time installs an update or puts the old files back: it holds the staging folder's lock from
// the install until the new client's first start is settled, handing it to the launcher of the new files, which
// starts that client. A launcher started meanwhile waits for it, and when it waits in vain starts what is installed
// without touching the staging folder.
#include "launcher.h"

#include "base/unicode.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "update/installation.h"
#include "update/update_check.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <string>
#include <thread>

namespace quellix::launcher {

namespace {

constexpr std::array<std::string_view, 4> HOOK_ARGUMENTS { "--install-hook", "--updated-hook", "--obsolete-hook",
    "--uninstall-hook" };

/// A renderer.txt holds one word; anything longer is not a preference.
constexpr std::size_t MAX_RENDERER_FILE_BYTES = 4096;

/// How long the first start after an update may take to show that the new programs run; past it the launcher
/// leaves, and the next start settles the update.
constexpr std::chrono::seconds START_TIMEOUT { 30 };
constexpr std::chrono::milliseconds START_POLL { 10 };

/// What became of a program started from an update's files.
struct StartWatch {
    /// The update no longer waits: its client started (or the started launcher settled it).
    bool settled { false };
    /// The program ended first, with this end.
    std::optional<platform::ProcessEnd> ended;
};

/// Waits until the installed update no longer waits for its client, the program ends, or START_TIMEOUT passes.
/// The program is not collected: whoever started it may still wait for it.
StartWatch watch_start(update::Installation const& installation, int process_id)
{
    auto const deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (true) {
        // The end first: a program may confirm and end between two looks.
        auto const ended = platform::peek_process_end(process_id);
        if (!update::unconfirmed_update(installation))
            return StartWatch { true, std::nullopt };
        if (ended)
            return StartWatch { false, ended };
        if (std::chrono::steady_clock::now() >= deadline)
            return StartWatch {};
        std::this_thread::sleep_for(START_POLL);
    }
}

std::string end_text(platform::ProcessEnd const& end)
{
    return end.exit_status ? fmt::format("it ended with status {}", *end.exit_status)
                           : std::string("it was ended by a signal");
}

/// The staging folder's lock, when there is a staging folder and no other launcher holds its lock past `wait`.
std::optional<platform::FolderLock> hold_staging(
    update::Installation const& installation, std::chrono::milliseconds wait)
{
    auto lock = update::lock_staging(installation, wait, update::MissingStaging::Leave);
    if (!lock)
        return std::nullopt;
    return std::move(*lock);
}

/// Puts the game folder from before the update back; when even that fails, the update's record goes so that the
/// next step does not try again. Nothing is logged: the launcher keeps no log, and the client's update check
/// reports the failed package the next time it meets it. The caller holds the staging folder's lock.
void go_back(update::Installation const& installation, std::string const& reason)
{
    if (!update::roll_back_update(installation, reason))
        (void)update::confirm_update(installation);
}

/// Installs an update that waits in the staging folder and starts the launcher of the new files in place of this
/// one, handing it the staging folder's `lock`. When that launcher cannot start or ends in failure before the
/// update settled, the previous files go back and this launcher goes on with them. Failures leave the installed
/// files and go on: an update that cannot be installed must not keep the game from starting.
std::optional<int> install_waiting_update(update::Installation const& installation,
    std::span<char const* const> arguments, platform::FolderLock const& lock, LauncherOptions const& options)
{
    auto const installed = update::apply_pending_update(installation, options.before_swap);
    if (!installed || !*installed)
        return std::nullopt;
    auto const version = update::to_string(**installed);
    auto const& game_folder = installation.game_folder;
    auto const started = platform::spawn_process_handing(lock, update::STAGING_LOCK_VARIABLE,
        game_folder / update::LAUNCHER_FILE_NAME, arguments.subspan(arguments.empty() ? 0 : 1), game_folder);
    if (!started) {
        go_back(installation, fmt::format("the launcher of v{} could not start: {}", version, started.error()));
        return std::nullopt;
    }
    auto const watch = watch_start(installation, *started);
    if (watch.ended && !(watch.ended->exit_status == 0)) {
        // Unless it settled the update before it failed.
        if (update::unconfirmed_update(installation))
            go_back(installation,
                fmt::format("the launcher of v{} did not start the game: {}", version, end_text(*watch.ended)));
        return std::nullopt;
    }
    return *started;
}

/// Starts the preferred client of the game folder. After an update whose client has not shown its first frame
/// yet, a client that cannot be found, cannot start or ends (however: an error, a signal, or even status 0) before
/// it confirmed the update sends the game back to the previous files, whose client is started instead (once:
/// `may_go_back` is then false). Only the holder of the staging folder's lock (`lock`) does any of this; without
/// it the installed client is started and left alone.
LaunchOutcome start_client(std::filesystem::path const& game_folder, std::span<char const* const> arguments,
    platform::FolderLock const* lock, bool may_go_back = true)
{
    auto const installation = update::locate_installation(game_folder);
    auto const unconfirmed
        = installation && lock && may_go_back ? update::unconfirmed_update(*installation) : std::nullopt;

    auto const program = find_client_executable(game_folder, read_renderer_choice());
    if (!program) {
        if (unconfirmed) {
            go_back(*installation, fmt::format("v{} holds no client program", unconfirmed->version));
            return start_client(game_folder, arguments, lock, false);
        }
        return launch_outcome::Fatal { fmt::format(
            "The game's files are missing. Reinstall it from {}.", update::GAME_WEB_SITE) };
    }
    // The client gets the launcher's arguments unchanged, whatever bytes they hold.
    auto const started = platform::spawn_process(*program, arguments, game_folder);
    if (!started) {
        if (unconfirmed) {
            go_back(*installation,
                fmt::format("the client of v{} could not start: {}", unconfirmed->version, started.error()));
            return start_client(game_folder, arguments, lock, false);
        }
        return launch_outcome::Fatal { fmt::format("Could not start the game: {}", started.error()) };
    }
    if (unconfirmed) {
        auto const watch = watch_start(*installation, *started);
        if (watch.ended) {
            go_back(*installation,
                fmt::format(
                    "the client of v{} ended before it started: {}", unconfirmed->version, end_text(*watch.ended)));
            return start_client(game_folder, arguments, lock, false);
        }
    }
    return launch_outcome::Started { *started, *program };
}

}

bool is_hook_argument(std::string_view argument)
{
    for (auto const hook : HOOK_ARGUMENTS) {
        if (argument == hook)
            return true;
    }
    return false;
}

std::optional<std::filesystem::path> find_game_folder() { return platform::exe_dir(); }

std::optional<std::string_view> renderer_choice_from_text(std::string_view text)
{
    if (!base::is_valid_utf8(text))
        return std::nullopt;
    auto const word = base::trim_white_space(text);
    if (word == "classic")
        return "classic";
    if (word == "modern")
        return "modern";
    return std::nullopt;
}

std::optional<std::string_view> read_renderer_choice()
{
    auto const folder = platform::data_dir();
    if (!folder)
        return std::nullopt;
    auto const text = platform::read_file(*folder / RENDERER_FILE_NAME, MAX_RENDERER_FILE_BYTES);
    if (!text)
        return std::nullopt;
    return renderer_choice_from_text(*text);
}

std::optional<std::filesystem::path> find_client_executable(
    std::filesystem::path const& game_folder, std::optional<std::string_view> preferred)
{
    std::array<std::optional<std::string_view>, 3> const candidates { preferred, "classic", "modern" };
    for (auto const& variant : candidates) {
        if (!variant)
            continue;
        auto const path = game_folder / fmt::format("quellix-{}", *variant);
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            return path;
    }
    return std::nullopt;
}

LaunchOutcome run_launcher(std::span<char const* const> arguments,
    std::optional<std::filesystem::path> const& game_folder, LauncherOptions const& options)
{
    if (arguments.size() > 1 && is_hook_argument(arguments[1]))
        return launch_outcome::HookExit {};
    if (!game_folder)
        return launch_outcome::Fatal { "Could not find the game's folder." };
    // Started from the game folder just before another launcher swapped it (an update installed or undone): what is
    // installed now is in the game folder's place.
    auto const folder = update::game_folder_moved_from(*game_folder).value_or(*game_folder);
    auto const client_arguments = arguments.subspan(arguments.empty() ? 0 : 1);
    auto staging = folder;
    staging += update::STAGING_SUFFIX;
    // Started by the launcher that installed these files: it handed over its lock, which no one else can get now.
    auto lock = platform::FolderLock::take_handed(update::STAGING_LOCK_VARIABLE, staging);
    auto const installation = update::locate_installation(folder);
    if (!installation)
        return start_client(folder, client_arguments, nullptr);
    // Released when this returns: after the client's first start, or at once when nothing waits.
    if (!lock)
        lock = hold_staging(*installation, options.staging_wait);
    if (lock) {
        if (auto const restarted = install_waiting_update(*installation, arguments, *lock, options))
            return launch_outcome::Restarted { *restarted };
    }
    return start_client(folder, client_arguments, lock ? &*lock : nullptr);
}

void show_fatal_error(std::string_view message)
{
    platform::show_error_box(FATAL_CAPTION, message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::exit(1);
}

int launcher_main(int argc, char const* const* argv)
{
    // After an update the launcher watches the programs it starts until they show that they run.
    platform::keep_ended_children();
    auto const outcome = run_launcher(std::span(argv, static_cast<std::size_t>(argc)), find_game_folder());
    if (auto const* fatal = std::get_if<launch_outcome::Fatal>(&outcome))
        show_fatal_error(fatal->message);
    return 0;
}

}
