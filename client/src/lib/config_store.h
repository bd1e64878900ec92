// Where the application keeps its config: loaded once at the first resume, saved when the persisted content
// changed. A failed save keeps the stored copy, so the change is written again: at most once per
// CONFIG_RETRY_INTERVAL_MS, and once more when the program ends.
#pragma once

#include "persistence/persisted_config.h"

#include <optional>

namespace quellix::lib {

class ConfigStore {
public:
    virtual ~ConfigStore() = default;
    /// The stored config, repaired and migrated; none for the defaults.
    virtual std::optional<persistence::PersistedConfig> load() = 0;
    /// Writes the config; false when it could not be written (logged).
    virtual bool save(persistence::PersistedConfig const& config) = 0;
};

/// The config file in the data folder.
class FileConfigStore final : public ConfigStore {
public:
    std::optional<persistence::PersistedConfig> load() override;
    bool save(persistence::PersistedConfig const& config) override;
};

/// The least time between two tries to save a change that could not be written.
inline constexpr double CONFIG_RETRY_INTERVAL_MS = 5000.0;

/// Whether two configs persist the same content, stopping at the first difference: schema, settings, key
/// bindings, banner, chats, macros, ignored names, keybind sets, active set.
bool persisted_content_equal(persistence::PersistedConfig const& a, persistence::PersistedConfig const& b);

/// The config to start from when none is stored: the defaults with the default key bindings.
persistence::PersistedConfig default_config();

}
