// The config and session files in the data folder: finding, loading (with the move of the legacy config
// file) and saving them. Loads give none for "use the defaults"; saves log their failures and carry on.
#pragma once

#include "persistence/persisted_config.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace quellix::persistence {

inline constexpr char const* CONFIG_FILE_NAME = "quellix_config.json";
inline constexpr char const* SESSION_FILE_NAME = "quellix_session.json";
/// The config file of earlier versions, moved to CONFIG_FILE_NAME at the first load that finds it alone.
inline constexpr char const* LEGACY_CONFIG_STEM = "mirethal_config";

/// Largest config or session file read. Real files are a few tens of kilobytes; a larger one is treated as
/// unreadable, which bounds the memory a damaged or hostile file can take.
inline constexpr std::size_t MAX_PERSISTED_FILE_BYTES = std::size_t { 1 } << 20;

/// Permission bits of the session file, which holds the sign-in token: readable by its owner only.
inline constexpr unsigned SESSION_FILE_MODE = 0600;

/// The config file's path; none without a data folder.
std::optional<std::filesystem::path> config_path();

/// Copies of damaged config files kept beside the config: "quellix_config.json.damaged", then ".damaged.2" up
/// to this number. Once all are taken by other files, a newly damaged one is not copied.
inline constexpr unsigned MAX_DAMAGED_CONFIG_COPIES = 20;

/// What loading the config found.
struct ConfigLoad {
    /// The stored config, repaired and migrated; none for the defaults.
    std::optional<PersistedConfig> config;
    /// The file is there but holds no config this program reads (not UTF-8 text, larger than
    /// MAX_PERSISTED_FILE_BYTES, or not a config), so the defaults are used and its settings are lost unless kept.
    bool damaged { false };
    /// The damaged file is larger than MAX_PERSISTED_FILE_BYTES: it was not read, so it may be a config all the same.
    bool too_large { false };
    /// Where the damaged file's copy is: made now, or made by an earlier start from the same bytes. None when no
    /// copy could be made (logged).
    std::optional<std::filesystem::path> kept_as;
};

/// The stored config, repaired and migrated: none when there is no data folder, no readable file or a file that
/// does not parse (logged). A damaged file is first copied beside itself under a name no other file has, so that
/// the save that follows the reset to the defaults never takes the player's settings with it.
ConfigLoad load_config_keeping_damaged();

/// Writes the config file in the pretty form, readable by its owner only; failures are logged. False when the file
/// could not be written (no data folder is no failure: there is nowhere to write).
bool save_config(PersistedConfig const& config);

/// The saved sign-in as stored; none when there is none or it does not parse (logged).
std::optional<SavedSession> load_saved_session();

/// Writes the session file, readable by its owner only; failures are logged, not returned.
void save_session(SavedSession const& session);

}
