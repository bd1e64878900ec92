// Loading and saving the config and session files.
#include "persistence/persisted_files.h"

#include "base/log.h"
#include "base/unicode.h"
#include "persistence/data_dir.h"
#include "platform/file_io.h"

#include <fmt/format.h>

namespace quellix::persistence {

namespace {

constexpr base::LogTarget LOG { "quellix::persistence" };

/// The file as UTF-8 text; none when it is missing, unreadable, too large or not UTF-8.
std::optional<std::string> read_text(std::filesystem::path const& path)
{
    auto bytes = platform::read_file(path, MAX_PERSISTED_FILE_BYTES);
    if (!bytes.has_value() || !base::is_valid_utf8(*bytes))
        return std::nullopt;
    return std::move(bytes).value();
}

bool file_exists(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

bool write_whole(std::filesystem::path const& path, std::string_view text, unsigned mode)
{
    // Written beside and renamed into place, so that a crash or a full disk mid-write leaves the previous file.
    auto written = platform::replace_file(path, text, mode);
    if (!written.has_value())
        LOG.error("Failed to write {}: {}", path.string(), written.error().message());
    return written.has_value();
}

}

std::optional<std::filesystem::path> config_path()
{
    auto const folder = data_dir();
    if (!folder)
        return std::nullopt;
    return *folder / CONFIG_FILE_NAME;
}

std::optional<PersistedConfig> load_config()
{
    auto const folder = data_dir();
    if (!folder)
        return std::nullopt;
    auto const main_path = *folder / CONFIG_FILE_NAME;
    auto read_path = main_path;
    if (!file_exists(main_path)) {
        auto const legacy_folder = data_dir();
        if (!legacy_folder)
            return std::nullopt;
        auto const legacy_path = *legacy_folder / fmt::format("{}.json", LEGACY_CONFIG_STEM);
        if (file_exists(legacy_path)) {
            std::error_code error;
            std::filesystem::rename(legacy_path, main_path, error);
            if (error) {
                // Read in place this time; the move is tried again at the next start.
                LOG.warn("Failed to move {} to {}: {}", legacy_path.string(), main_path.string(), error.message());
                read_path = legacy_path;
            }
        }
    }

    auto const text = read_text(read_path);
    if (!text)
        return std::nullopt;
    auto config = parse_persisted_config(*text);
    if (!config.has_value()) {
        // The file stays as it is until a later save replaces it.
        LOG.warn("Ignoring unparseable persisted config: {}", json::to_string(config.error()));
        return std::nullopt;
    }
    config_post_load(*config);
    return std::move(config).value();
}

bool save_config(PersistedConfig const& config)
{
    auto const text = config_text(config);
    auto const path = config_path();
    if (!path)
        return true;
    return write_whole(*path, text, platform::PRIVATE_FILE_MODE);
}

std::optional<SavedSession> load_saved_session()
{
    auto const folder = data_dir();
    if (!folder)
        return std::nullopt;
    auto const text = read_text(*folder / SESSION_FILE_NAME);
    if (!text)
        return std::nullopt;
    auto session = parse_saved_session(*text);
    if (!session.has_value()) {
        LOG.warn("Ignoring unparseable saved session: {}", json::to_string(session.error()));
        return std::nullopt;
    }
    return std::move(session).value();
}

void save_session(SavedSession const& session)
{
    auto const folder = data_dir();
    if (!folder)
        return;
    (void)write_whole(*folder / SESSION_FILE_NAME, session_text(session), SESSION_FILE_MODE);
}

}
