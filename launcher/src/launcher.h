// The launcher: the small program the player starts. It installs an update waiting from the last session, reads
// which renderer build of the client the player prefers, starts that client with the launcher's own arguments in
// the game folder, and exits without waiting for it.
#pragma once

#include "update/installation.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quellix::launcher {

/// The caption of the fatal error box.
inline constexpr std::string_view FATAL_CAPTION = "Zorvane: Quellix";
/// In the per-user data folder: "classic" or "modern", the renderer build the player prefers.
inline constexpr std::string_view RENDERER_FILE_NAME = "renderer.txt";

/// The installer's hook arguments (install, updated, obsolete, uninstall): the launcher has nothing to do for
/// them and exits at once with status 0 when the first argument is one.
bool is_hook_argument(std::string_view argument);

/// The folder of the launcher's own program file (links followed); none when it cannot be determined.
std::optional<std::filesystem::path> find_game_folder();

/// "classic" or "modern" when the text, with surrounding white space removed, is exactly that word in lower
/// case and the text is valid UTF-8; none for anything else.
std::optional<std::string_view> renderer_choice_from_text(std::string_view text);

/// The player's preference from renderer.txt in the per-user data folder; none when the system names no such
/// folder (nothing is created then), the folder cannot be made, or the file is missing, unreadable or not one of
/// the two words.
std::optional<std::string_view> read_renderer_choice();

/// The first of "quellix-<preferred>", "quellix-classic", "quellix-modern" in the game folder that is a file (or
/// a link to one; a folder of that name does not count).
std::optional<std::filesystem::path> find_client_executable(
    std::filesystem::path const& game_folder, std::optional<std::string_view> preferred);

namespace launch_outcome {
/// A hook argument: nothing was started.
struct HookExit { };
/// A waiting update was installed and the new launcher started with the same arguments.
struct Restarted {
    int process_id { 0 };
};
/// The client was started.
struct Started {
    int process_id { 0 };
    std::filesystem::path program;
};
/// Nothing could be started: the message for the error box.
struct Fatal {
    std::string message;
};
}
using LaunchOutcome
    = std::variant<launch_outcome::HookExit, launch_outcome::Restarted, launch_outcome::Started, launch_outcome::Fatal>;

/// How the launcher deals with another one.
struct LauncherOptions {
    /// How long it waits for another launcher (or a client) that holds the staging folder; past it, it starts
    /// what is installed without touching the staging folder.
    std::chrono::milliseconds staging_wait { update::STAGING_LOCK_WAIT };
    /// Runs while an update is installed, once its package is unpacked and checked and just before the swap (where
    /// a test starts a second launcher); none runs nothing.
    std::function<void()> before_swap;
};

/// Everything the launcher does, for the command line `arguments` (the launcher's own name first) and the game
/// folder it found, short of showing a fatal error and exiting.
LaunchOutcome run_launcher(std::span<char const* const> arguments,
    std::optional<std::filesystem::path> const& game_folder, LauncherOptions const& options = {});

/// Shows the message in an error box (when there is a display), writes it and a line break to standard error and
/// ends the process with status 1.
[[noreturn]] void show_fatal_error(std::string_view message);

/// The program's entry: exit status 0 once the client (or the updated launcher) runs; fatal cases end through
/// show_fatal_error.
int launcher_main(int argc, char const* const* argv);

}
