// The config file behind the application's store, the keeper that decides a save, and the comparison it uses.
#include "config/config_store.h"

#include "base/log.h"
#include "persistence/persisted_files.h"

#include <fmt/format.h>

namespace quellix::app {

std::optional<persistence::PersistedConfig> FileConfigStore::load()
{
    auto load = persistence::load_config_keeping_damaged();
    m_damaged.reset();
    if (load.damaged)
        m_damaged = DamagedConfig { std::move(load.kept_as), load.too_large };
    m_folder_fault = platform::data_folder_fault();
    return std::move(load.config);
}

bool FileConfigStore::save(persistence::PersistedConfig const& config) { return persistence::save_config(config); }

ConfigKeeper::ConfigKeeper(std::shared_ptr<ConfigStore> store)
    : m_store(std::move(store))
{
}

std::optional<DamagedConfig> ConfigKeeper::load(persistence::GameSettings const& defaults)
{
    auto loaded = m_store ? m_store->load() : std::nullopt;
    if (loaded) {
        m_stored = std::move(*loaded);
    } else {
        m_stored = default_config();
        m_stored.settings = defaults;
    }
    m_retry_ms.reset();
    m_unwritable = folder_fault().has_value();
    return m_store ? m_store->damaged_config() : std::nullopt;
}

std::optional<platform::DataFolderFault> ConfigKeeper::folder_fault() const
{
    return m_store ? m_store->folder_fault() : std::nullopt;
}

void ConfigKeeper::save_if_changed(persistence::PersistedConfig candidate, double now_ms)
{
    // Each try would fail with one more error line, every few seconds for the whole run.
    if (!m_store || m_unwritable || persisted_content_equal(candidate, m_stored))
        return;
    if (m_retry_ms && now_ms < *m_retry_ms)
        return;
    if (m_store->save(candidate)) {
        m_stored = std::move(candidate);
        m_retry_ms.reset();
    } else {
        m_retry_ms = now_ms + CONFIG_RETRY_INTERVAL_MS;
    }
}

void ConfigKeeper::save_at_exit(persistence::PersistedConfig candidate)
{
    if (!m_store || persisted_content_equal(candidate, m_stored))
        return;
    if (m_store->save(candidate))
        m_stored = std::move(candidate);
    else
        base::QUELLIX_LOG.error("the settings changed since the last save could not be written");
}

bool persisted_content_equal(persistence::PersistedConfig const& a, persistence::PersistedConfig const& b)
{
    return a.schema == b.schema && persistence::settings_equal(a.settings, b.settings) && a.keybinds == b.keybinds
        && a.identity.banner == b.identity.banner && a.identity.chats == b.identity.chats
        && a.identity.macros == b.identity.macros && a.identity.ignored == b.identity.ignored
        && input::keybind_sets_equal(a.keybind_sets, b.keybind_sets) && a.active_keybind_set == b.active_keybind_set;
}

persistence::PersistedConfig default_config() { return persistence::config_with_default_bindings(); }

namespace {

/// Why the file was not read, after "the config file ". On screen without the limit: a centre message is not
/// wrapped, and the line that leads to the kept copy's path must fit the window.
std::string why_not_read(DamagedConfig const& damaged, bool in_log)
{
    if (!damaged.too_large)
        return "was damaged";
    if (!in_log)
        return "was too large";
    return fmt::format("is too large to read (over {} MiB)", persistence::MAX_PERSISTED_FILE_BYTES >> 20);
}

}

std::vector<std::string> config_reset_notice(DamagedConfig const& damaged)
{
    auto const why = why_not_read(damaged, false);
    // Two short lines rather than one: a centre message is not wrapped, and the path alone nearly fills a row.
    if (!damaged.kept_as)
        return { fmt::format("Settings were reset: the config file {}.", why) };
    return { fmt::format("Settings were reset: the config file {}. It is kept as", why), damaged.kept_as->string() };
}

std::string config_reset_log_line(DamagedConfig const& damaged)
{
    auto const why = why_not_read(damaged, true);
    if (!damaged.kept_as)
        return fmt::format("Settings reset to the defaults: the config file {} and no copy of it could be kept", why);
    return fmt::format(
        "Settings reset to the defaults: the config file {}; it is kept as {}", why, damaged.kept_as->string());
}

std::vector<std::string> settings_unkept_notice(platform::DataFolderFault const& fault)
{
    using Kind = platform::DataFolderFault::Kind;
    // The folder on a line of its own, as the kept copy of a damaged config is: the path alone nearly fills a row.
    switch (fault.kind) {
    case Kind::Unnamed:
        return { "Settings cannot be kept: no data folder is set (APPDATA or HOME)." };
    case Kind::CannotMake:
        return { "Settings cannot be kept: this data folder cannot be made:", fault.folder.string() };
    case Kind::CannotWrite:
        return { "Settings cannot be kept: this data folder cannot be written:", fault.folder.string() };
    }
    return {};
}

std::string settings_unkept_log_line(platform::DataFolderFault const& fault)
{
    using Kind = platform::DataFolderFault::Kind;
    switch (fault.kind) {
    case Kind::Unnamed:
        return "Settings cannot be kept: no data folder is set (APPDATA, XDG_DATA_HOME and HOME name none)";
    case Kind::CannotMake:
        return fmt::format("Settings cannot be kept: the data folder {} cannot be made: {}", fault.folder.string(),
            fault.error.message());
    case Kind::CannotWrite:
        return fmt::format("Settings cannot be kept: no file can be made in the data folder {}: {}",
            fault.folder.string(), fault.error.message());
    }
    return {};
}

}
