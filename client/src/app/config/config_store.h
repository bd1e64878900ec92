// Where the application keeps its config: loaded once at the first resume, saved when the persisted content
// changed. A failed save keeps the stored copy, so the change is written again: at most once per
// CONFIG_RETRY_INTERVAL_MS, and once more when the program ends.
#pragma once

#include "persistence/persisted_config.h"
#include "platform/paths.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::app {

/// A config file that was there but held no config the program reads; the defaults replaced it.
struct DamagedConfig {
    /// Where a copy of it is kept; none when no copy could be made.
    std::optional<std::filesystem::path> kept_as;
    /// It was too large to be read, so it may have been a config all the same.
    bool too_large { false };
};

class ConfigStore {
public:
    virtual ~ConfigStore() = default;
    /// The stored config, repaired and migrated; none for the defaults.
    virtual std::optional<persistence::PersistedConfig> load() = 0;
    /// Writes the config; false when it could not be written (logged).
    virtual bool save(persistence::PersistedConfig const& config) = 0;
    /// After a load: the stored file, when it was damaged; none when nothing was.
    virtual std::optional<DamagedConfig> damaged_config() const = 0;
    /// After a load: why no change can be kept, when the folder the file lives in cannot be written.
    virtual std::optional<platform::DataFolderFault> folder_fault() const = 0;
};

/// The config file in the data folder.
class FileConfigStore final : public ConfigStore {
public:
    std::optional<persistence::PersistedConfig> load() override;
    bool save(persistence::PersistedConfig const& config) override;
    std::optional<DamagedConfig> damaged_config() const override { return m_damaged; }
    std::optional<platform::DataFolderFault> folder_fault() const override { return m_folder_fault; }

private:
    std::optional<DamagedConfig> m_damaged;
    std::optional<platform::DataFolderFault> m_folder_fault;
};

/// The least time between two tries to save a change that could not be written.
inline constexpr double CONFIG_RETRY_INTERVAL_MS = 5000.0;

/// Keeps the config for the application: the store behind it, the copy last written to (or read from) it, and
/// after a failed save when the next try may run.
class ConfigKeeper {
public:
    /// A keeper with nothing loaded and no store: it saves nothing until one is given.
    ConfigKeeper() = default;
    explicit ConfigKeeper(std::shared_ptr<ConfigStore> store);

    /// Reads the stored config; without one the default bindings and `defaults` hold. The answer is the damaged
    /// file the defaults replaced, when there was one.
    std::optional<DamagedConfig> load(persistence::GameSettings const& defaults);
    /// After a load: why no change can be kept, when the store cannot be written.
    std::optional<platform::DataFolderFault> folder_fault() const;
    /// The config last written to (or read from) the store. After a failed save it still says what the store
    /// holds, so the change is not forgotten.
    persistence::PersistedConfig const& stored() const { return m_stored; }
    /// Writes `candidate` when its content differs from the stored copy; after a failed write not before
    /// CONFIG_RETRY_INTERVAL_MS has passed (`now_ms` on the process clock). Nothing while the load found that the
    /// store cannot be written: the player was told so once, and only the end tries again.
    void save_if_changed(persistence::PersistedConfig candidate, double now_ms);
    /// The last try when the program ends, whatever the interval; a failure is logged.
    void save_at_exit(persistence::PersistedConfig candidate);

private:
    std::shared_ptr<ConfigStore> m_store;
    persistence::PersistedConfig m_stored;
    std::optional<double> m_retry_ms;
    bool m_unwritable { false };
};

/// Whether two configs persist the same content, stopping at the first difference: schema, settings, key
/// bindings, banner, chats, macros, ignored names, keybind sets, active set.
bool persisted_content_equal(persistence::PersistedConfig const& a, persistence::PersistedConfig const& b);

/// The config to start from when none is stored: the defaults with the default key bindings.
persistence::PersistedConfig default_config();

/// What the player is told on screen, one centre message a line, when a damaged config file was replaced by the
/// defaults: that the settings were reset, why, and, when a copy was kept, where it is.
std::vector<std::string> config_reset_notice(DamagedConfig const& damaged);

/// The log line of the same reset.
std::string config_reset_log_line(DamagedConfig const& damaged);

/// What the player is told on screen, one centre message a line, when the data folder cannot be written: that the
/// settings cannot be kept, why, and which folder was tried.
std::vector<std::string> settings_unkept_notice(platform::DataFolderFault const& fault);

/// The log line of the same, with the system's error.
std::string settings_unkept_log_line(platform::DataFolderFault const& fault);

}
