// The launcher's steps in their fixed order: the hook arguments, the waiting update, the game folder, the
// preferred renderer, the client program and its start. Nothing is logged: the launcher ends at once and keeps no
// log of its own; what goes wrong for the player is shown in the error box.
#include "launcher.h"

#include "base/unicode.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "update/installation.h"
#include "update/update_check.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <string>

namespace quellix::launcher {

namespace {

constexpr std::array<std::string_view, 4> HOOK_ARGUMENTS { "--install-hook", "--updated-hook", "--obsolete-hook",
    "--uninstall-hook" };

/// A renderer.txt holds one word; anything longer is not a preference.
constexpr std::size_t MAX_RENDERER_FILE_BYTES = 4096;

/// Installs an update that waits in the staging folder and starts the launcher of the new files in place of this
/// one. Failures leave the installed files and go on: an update that cannot be installed must not keep the game
/// from starting.
std::optional<int> install_waiting_update(
    std::filesystem::path const& game_folder, std::span<char const* const> arguments)
{
    auto const installation = update::locate_installation(game_folder);
    if (!installation)
        return std::nullopt;
    auto const installed = update::apply_pending_update(*installation);
    if (!installed || !*installed)
        return std::nullopt;
    auto const started = platform::spawn_process(
        game_folder / update::LAUNCHER_FILE_NAME, arguments.subspan(arguments.empty() ? 0 : 1), game_folder);
    if (!started)
        return std::nullopt;
    return *started;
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

LaunchOutcome run_launcher(
    std::span<char const* const> arguments, std::optional<std::filesystem::path> const& game_folder)
{
    if (arguments.size() > 1 && is_hook_argument(arguments[1]))
        return launch_outcome::HookExit {};
    if (game_folder) {
        if (auto const restarted = install_waiting_update(*game_folder, arguments))
            return launch_outcome::Restarted { *restarted };
    }
    if (!game_folder)
        return launch_outcome::Fatal { "Could not find the game's folder." };

    auto const program = find_client_executable(*game_folder, read_renderer_choice());
    if (!program) {
        return launch_outcome::Fatal { fmt::format(
            "The game's files are missing. Reinstall it from {}.", update::GAME_WEB_SITE) };
    }
    // The client gets the launcher's arguments unchanged, whatever bytes they hold.
    auto const started = platform::spawn_process(*program, arguments.subspan(arguments.empty() ? 0 : 1), *game_folder);
    if (!started)
        return launch_outcome::Fatal { fmt::format("Could not start the game: {}", started.error()) };
    return launch_outcome::Started { *started, *program };
}

void show_fatal_error(std::string_view message)
{
    platform::show_error_box(FATAL_CAPTION, message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::exit(1);
}

int launcher_main(int argc, char const* const* argv)
{
    auto const outcome = run_launcher(std::span(argv, static_cast<std::size_t>(argc)), find_game_folder());
    if (auto const* fatal = std::get_if<launch_outcome::Fatal>(&outcome))
        show_fatal_error(fatal->message);
    return 0;
}

}
