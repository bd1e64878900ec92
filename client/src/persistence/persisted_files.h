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

/// The stored config, repaired and migrated; none when there is no data folder, no readable file or a file
/// that does not parse (logged).
std::optional<PersistedConfig> load_config();

/// Writes the config file in the pretty form, readable by its owner only; failures are logged. False when the file
/// could not be written (no data folder is no failure: there is nowhere to write).
bool save_config(PersistedConfig const& config);

/// The saved sign-in as stored; none when there is none or it does not parse (logged).
std::optional<SavedSession> load_saved_session();

/// Writes the session file, readable by its owner only; failures are logged, not returned.
void save_session(SavedSession const& session);

}
