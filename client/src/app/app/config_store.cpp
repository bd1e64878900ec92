// The config file behind the application's store, and the comparison that decides a save.
#include "app/config_store.h"

#include "persistence/persisted_files.h"

namespace quellix::app {

std::optional<persistence::PersistedConfig> FileConfigStore::load()
{
    auto load = persistence::load_config_keeping_damaged();
    m_damaged.reset();
    if (load.damaged)
        m_damaged = DamagedConfig { std::move(load.kept_as) };
    return std::move(load.config);
}

bool FileConfigStore::save(persistence::PersistedConfig const& config) { return persistence::save_config(config); }

bool persisted_content_equal(persistence::PersistedConfig const& a, persistence::PersistedConfig const& b)
{
    return a.schema == b.schema && persistence::settings_equal(a.settings, b.settings) && a.keybinds == b.keybinds
        && a.identity.banner == b.identity.banner && a.identity.chats == b.identity.chats
        && a.identity.macros == b.identity.macros && a.identity.ignored == b.identity.ignored
        && input::keybind_sets_equal(a.keybind_sets, b.keybind_sets) && a.active_keybind_set == b.active_keybind_set;
}

persistence::PersistedConfig default_config() { return persistence::config_with_default_bindings(); }

std::vector<std::string> config_reset_notice(std::optional<std::filesystem::path> const& kept_as)
{
    // Two short lines rather than one: a centre message is not wrapped, and the path alone nearly fills a row.
    if (!kept_as)
        return { "Settings were reset: the config file was damaged." };
    return { "Settings were reset: the config file was damaged. It is kept as", kept_as->string() };
}

}
