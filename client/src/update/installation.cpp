// The installed layout and the swap that installs a waiting package. The staging folder belongs to the
// installation (same owner, same file system), so its content was checked when it was written there: the pending
// record and the package are still read with caps and checks, since a crash may have left anything half-done.
#include "update/installation.h"

#include "base/unicode.h"
#include "persistence/json_reader.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "update/package.h"
#include "update/release_feed.h"

#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace quellix::update {

namespace {

namespace json = persistence::json;

/// A version file holds one short line; the pending record two short texts.
constexpr std::size_t MAX_VERSION_FILE_BYTES = 256;
constexpr std::size_t MAX_PENDING_FILE_BYTES = 4096;

base::Result<SemVer, std::string> read_version_file(std::filesystem::path const& folder)
{
    auto const path = folder / VERSION_FILE_NAME;
    auto text = platform::read_file(path, MAX_VERSION_FILE_BYTES);
    if (!text)
        return base::Unexpected(fmt::format("{}: {}", path.string(), text.error().message()));
    auto version = parse_semver(base::trim_white_space(*text));
    if (!version)
        return base::Unexpected(fmt::format("{}: {}", path.string(), version.error()));
    return std::move(*version);
}

base::Result<PendingUpdate, std::string> read_pending_update(std::filesystem::path const& path)
{
    auto text = platform::read_file(path, MAX_PENDING_FILE_BYTES);
    if (!text)
        return base::Unexpected(fmt::format("{}: {}", path.string(), text.error().message()));
    auto reader = json::Reader::from_text(*text);
    PendingUpdate pending;
    constexpr std::array<std::string_view, 2> keys { "version", "file" };
    json::RecordShape const shape { "struct PendingUpdate", keys, {}, 0b11 };
    auto const read = [&]() -> json::ReadResult<void> {
        TRY(json::read_record(reader, shape, [&](std::size_t field, json::Reader& in) -> json::ReadResult<void> {
            (field == 0 ? pending.version : pending.file_name) = TRY(json::read_string(in));
            return {};
        }));
        return json::expect_end(reader);
    };
    if (auto done = read(); !done)
        return base::Unexpected(fmt::format("{}: {}", path.string(), json::to_string(done.error())));
    if (!is_plain_file_name(pending.file_name))
        return base::Unexpected(fmt::format("{}: the package's name is not a plain file name", path.string()));
    return pending;
}

void remove_tree_quietly(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}

std::filesystem::path Installation::staging_folder() const
{
    auto staging = game_folder;
    staging += STAGING_SUFFIX;
    return staging;
}

base::Result<Installation, std::string> locate_installation(std::filesystem::path const& game_folder)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(game_folder / VERSION_FILE_NAME, error))
        return base::Unexpected(fmt::format("{} holds no {}", game_folder.string(), VERSION_FILE_NAME));
    // Not inside the braces: an early return from there would leak the members already built.
    auto version = TRY(read_version_file(game_folder));
    return Installation { game_folder, std::move(version) };
}

base::Result<Installation, std::string> locate_running_installation()
{
    auto const folder = platform::exe_dir();
    if (!folder)
        return base::Unexpected(std::string("the running program's folder is unknown"));
    return locate_installation(*folder);
}

base::Result<void, std::string> write_pending_update(Installation const& installation, PendingUpdate const& pending)
{
    nlohmann::ordered_json record;
    record["version"] = pending.version;
    record["file"] = pending.file_name;
    auto const path = installation.staging_folder() / PENDING_FILE_NAME;
    auto const text = record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (auto written = platform::replace_file(path, text); !written)
        return base::Unexpected(fmt::format("{}: {}", path.string(), written.error().message()));
    return {};
}

base::Result<std::optional<SemVer>, std::string> apply_pending_update(Installation const& installation)
{
    auto const staging = installation.staging_folder();
    auto const pending_path = staging / PENDING_FILE_NAME;
    std::error_code error;
    if (!std::filesystem::exists(pending_path, error))
        return std::optional<SemVer> {};

    auto pending = read_pending_update(pending_path);
    if (!pending) {
        remove_tree_quietly(staging);
        return base::Unexpected(pending.error());
    }
    auto version = parse_semver(pending->version);
    if (!version) {
        remove_tree_quietly(staging);
        return base::Unexpected(fmt::format("{}: {}", pending_path.string(), version.error()));
    }
    // Installed already (a swap whose clean-up was cut short), or older than what is installed now.
    if (!(installation.version < *version)) {
        remove_tree_quietly(staging);
        return std::optional<SemVer> {};
    }

    // A folder of this process's own, so that two launchers started at once never unpack into one another.
    auto const unpacked = staging / fmt::format("unpacked-{}", ::getpid());
    remove_tree_quietly(unpacked);
    if (auto done = unpack_package(staging / pending->file_name, unpacked); !done) {
        remove_tree_quietly(unpacked);
        return base::Unexpected(done.error());
    }
    auto const unpacked_version = read_version_file(unpacked);
    if (!unpacked_version || !(*unpacked_version == *version)) {
        remove_tree_quietly(unpacked);
        return base::Unexpected(
            fmt::format("{}: the package does not hold version {}", pending->file_name, pending->version));
    }
    if (!std::filesystem::is_regular_file(unpacked / LAUNCHER_FILE_NAME, error)) {
        remove_tree_quietly(unpacked);
        return base::Unexpected(fmt::format("{}: the package holds no launcher", pending->file_name));
    }
    if (auto swapped = platform::exchange_paths(installation.game_folder, unpacked); !swapped) {
        remove_tree_quietly(unpacked);
        return base::Unexpected(fmt::format("{}: {}", installation.game_folder.string(), swapped.error().message()));
    }
    // The old files are now in the staging folder; a failure to remove them is cleaned up by the next update.
    remove_tree_quietly(staging);
    return std::optional<SemVer>(std::move(*version));
}

}
