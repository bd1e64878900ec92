// Loading and saving the config and session files.
#include "persistence/persisted_files.h"

#include "base/unicode.h"
#include "persistence/data_dir.h"
#include "persistence/persistence_log_targets.h"
#include "platform/file_io.h"

#include <fmt/format.h>

namespace quellix::persistence {

namespace {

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
        PERSISTENCE_LOG.error("Failed to write {}: {}", path.string(), written.error().message());
    return written.has_value();
}

bool same_bytes(std::filesystem::path const& a, std::filesystem::path const& b)
{
    std::error_code error;
    auto const size_a = std::filesystem::file_size(a, error);
    if (error || size_a != std::filesystem::file_size(b, error) || error)
        return false;
    auto const bytes_a = platform::read_file(a, MAX_PERSISTED_FILE_BYTES);
    auto const bytes_b = platform::read_file(b, MAX_PERSISTED_FILE_BYTES);
    return bytes_a.has_value() && bytes_b.has_value() && *bytes_a == *bytes_b;
}

// Copies the damaged file to the first free name of its series, unless an earlier start already kept the same
// bytes under one of them. A name once taken is never written again: the copy is made only where no file is.
std::optional<std::filesystem::path> keep_damaged_copy(std::filesystem::path const& damaged)
{
    for (unsigned number = 1; number <= MAX_DAMAGED_CONFIG_COPIES; ++number) {
        auto kept = damaged;
        kept += number == 1 ? std::string(".damaged") : fmt::format(".damaged.{}", number);
        std::error_code error;
        if (std::filesystem::exists(kept, error) || error) {
            if (!error && same_bytes(damaged, kept))
                return kept;
            continue;
        }
        // Without overwriting, the copy fails if another process took the name in the meantime. The copy is as
        // private as the config it stands for, whatever bits the damaged file had.
        auto const copied = platform::copy_to_new_file(damaged, kept, platform::PRIVATE_FILE_MODE);
        if (copied)
            return kept;
        if (copied.error() == std::errc::file_exists)
            continue;
        PERSISTENCE_LOG.warn("Failed to keep a copy of the damaged config {} as {}: {}", damaged.string(),
            kept.string(), copied.error().message());
        return std::nullopt;
    }
    PERSISTENCE_LOG.warn("Failed to keep a copy of the damaged config {}: its {} copy names are all taken",
        damaged.string(), MAX_DAMAGED_CONFIG_COPIES);
    return std::nullopt;
}

}

std::optional<std::filesystem::path> config_path()
{
    auto const folder = data_dir();
    if (!folder)
        return std::nullopt;
    return *folder / CONFIG_FILE_NAME;
}

ConfigLoad load_config_keeping_damaged()
{
    auto const folder = data_dir();
    if (!folder)
        return {};
    auto const main_path = *folder / CONFIG_FILE_NAME;
    auto read_path = main_path;
    if (!file_exists(main_path)) {
        auto const legacy_folder = data_dir();
        if (!legacy_folder)
            return {};
        auto const legacy_path = *legacy_folder / fmt::format("{}.json", LEGACY_CONFIG_STEM);
        if (file_exists(legacy_path)) {
            std::error_code error;
            std::filesystem::rename(legacy_path, main_path, error);
            if (error) {
                // Read in place this time; the move is tried again at the next start.
                PERSISTENCE_LOG.warn(
                    "Failed to move {} to {}: {}", legacy_path.string(), main_path.string(), error.message());
                read_path = legacy_path;
            }
        }
    }

    ConfigLoad load;
    auto bytes = platform::read_file(read_path, MAX_PERSISTED_FILE_BYTES);
    if (!bytes.has_value()) {
        // A missing file holds nothing to keep, and one this process may not read it could not copy either; one
        // too large to read is kept like any other damaged file.
        if (bytes.error() != std::errc::file_too_large)
            return load;
        load.damaged = true;
        load.too_large = true;
    } else if (!base::is_valid_utf8(*bytes)) {
        load.damaged = true;
    } else if (auto config = parse_persisted_config(*bytes); !config.has_value()) {
        // The file stays as it is until a later save replaces it.
        PERSISTENCE_LOG.warn("Ignoring unparseable persisted config: {}", json::to_string(config.error()));
        load.damaged = true;
    } else {
        config_post_load(*config);
        load.config = std::move(config).value();
        return load;
    }
    load.kept_as = keep_damaged_copy(read_path);
    return load;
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
        PERSISTENCE_LOG.warn("Ignoring unparseable saved session: {}", json::to_string(session.error()));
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
