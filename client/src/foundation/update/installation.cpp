// The installed layout and the swap that installs a waiting package. The staging folder belongs to the
// installation (same owner, same file system) and to its owner alone (0700, its files 0600): what other users could
// have written there is not used, and the package is checked against the digest the signed feed gave before it is
// unpacked. The pending record and the package are still read with caps and checks, since a crash may have left
// anything half-done.
#include "update/installation.h"

#include "base/unicode.h"
#include "persistence/json_reader.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "update/package.h"
#include "update/release_feed.h"
#include "update/release_source.h"

#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quellix::update {

namespace {

namespace json = persistence::json;

/// A version file holds one short line; the records a few short texts.
constexpr std::size_t MAX_VERSION_FILE_BYTES = 256;
constexpr std::size_t MAX_RECORD_FILE_BYTES = 4096;

constexpr std::chrono::milliseconds STAGING_LOCK_POLL { 10 };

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

/// The pending and installed records: {"version", "file", "sha256"}, the digest missing in records of older
/// clients.
base::Result<PendingUpdate, std::string> read_update_record(std::filesystem::path const& path)
{
    auto text = platform::read_file(path, MAX_RECORD_FILE_BYTES);
    if (!text)
        return base::Unexpected(fmt::format("{}: {}", path.string(), text.error().message()));
    auto reader = json::Reader::from_text(*text);
    PendingUpdate pending;
    constexpr std::array<std::string_view, 3> keys { "version", "file", "sha256" };
    json::RecordShape const shape { "struct PendingUpdate", keys, {}, 0b11 };
    auto const read = [&]() -> json::ReadResult<void> {
        TRY(json::read_record(reader, shape, [&](std::size_t field, json::Reader& in) -> json::ReadResult<void> {
            auto* const member = field == 0 ? &pending.version : (field == 1 ? &pending.file_name : &pending.sha256);
            *member = TRY(json::read_string(in));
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

base::Result<void, std::string> write_update_record(std::filesystem::path const& path, PendingUpdate const& record)
{
    nlohmann::ordered_json json_record;
    json_record["version"] = record.version;
    json_record["file"] = record.file_name;
    json_record["sha256"] = record.sha256;
    auto const text = json_record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (auto written = platform::replace_file(path, text, platform::PRIVATE_FILE_MODE); !written)
        return base::Unexpected(fmt::format("{}: {}", path.string(), written.error().message()));
    return {};
}

base::Result<FailedUpdate, std::string> read_failed_record(std::filesystem::path const& path)
{
    auto text = platform::read_file(path, MAX_RECORD_FILE_BYTES);
    if (!text)
        return base::Unexpected(fmt::format("{}: {}", path.string(), text.error().message()));
    auto reader = json::Reader::from_text(*text);
    FailedUpdate failed;
    constexpr std::array<std::string_view, 3> keys { "version", "sha256", "error" };
    json::RecordShape const shape { "struct FailedUpdate", keys, {}, 0b111 };
    auto const read = [&]() -> json::ReadResult<void> {
        TRY(json::read_record(reader, shape, [&](std::size_t field, json::Reader& in) -> json::ReadResult<void> {
            auto* const member = field == 0 ? &failed.version : (field == 1 ? &failed.sha256 : &failed.error);
            *member = TRY(json::read_string(in));
            return {};
        }));
        return json::expect_end(reader);
    };
    if (auto done = read(); !done)
        return base::Unexpected(fmt::format("{}: {}", path.string(), json::to_string(done.error())));
    return failed;
}

void remove_tree_quietly(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void remove_if_empty(std::filesystem::path const& folder)
{
    std::error_code ignored;
    if (std::filesystem::is_empty(folder, ignored))
        std::filesystem::remove(folder, ignored);
}

/// Everything in the staging folder but the record of a failed package: a waiting package, its record, a
/// half-unpacked tree, a previous game folder nothing refers to any more.
void clear_staging(std::filesystem::path const& staging)
{
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (auto it = std::filesystem::directory_iterator(staging, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (it->path().filename() != FAILED_FILE_NAME)
            entries.push_back(it->path());
    }
    for (auto const& entry : entries)
        remove_tree_quietly(entry);
    remove_if_empty(staging);
}

/// Everything in the staging folder, the record of a failed package included: what it holds cannot be trusted.
void empty_staging(std::filesystem::path const& staging)
{
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (auto it = std::filesystem::directory_iterator(staging, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    for (auto const& entry : entries)
        remove_tree_quietly(entry);
}

/// A program file that may run: a regular file (or a link to one) with an execute bit for its owner.
bool is_program_file(std::filesystem::path const& path)
{
    std::error_code error;
    auto const status = std::filesystem::status(path, error);
    return !error && std::filesystem::is_regular_file(status)
        && (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
}

/// Why an unpacked package cannot be the game folder, if it cannot.
std::optional<std::string> check_unpacked(std::filesystem::path const& unpacked, PendingUpdate const& pending)
{
    auto const unpacked_version = read_version_file(unpacked);
    auto const version = parse_semver(pending.version);
    if (!unpacked_version || !version || !(*unpacked_version == *version))
        return fmt::format("{}: the package does not hold version {}", pending.file_name, pending.version);
    if (!is_program_file(unpacked / LAUNCHER_FILE_NAME))
        return fmt::format("{}: the package holds no launcher", pending.file_name);
    bool has_client = false;
    for (auto const name : CLIENT_FILE_NAMES)
        has_client = has_client || is_program_file(unpacked / name);
    if (!has_client)
        return fmt::format("{}: the package holds no client program", pending.file_name);
    return std::nullopt;
}

/// Records the package as failed and clears the staging folder of it.
void record_failed(std::filesystem::path const& staging, PendingUpdate const& pending, std::string const& error)
{
    auto sha256 = pending.sha256;
    if (sha256.empty())
        sha256 = file_sha256_text(staging / pending.file_name).value_or(std::string {});
    nlohmann::ordered_json record;
    record["version"] = pending.version;
    record["sha256"] = sha256;
    record["error"] = error;
    auto const text = record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // Without the record the package would be tried at the next start again: a failure to write it is no worse.
    (void)platform::replace_file(staging / FAILED_FILE_NAME, text, platform::PRIVATE_FILE_MODE);
    clear_staging(staging);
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
    if (game_folder_moved_from(*folder))
        return base::Unexpected(fmt::format("{}: an update replaced the running program", folder->string()));
    return locate_installation(*folder);
}

std::optional<std::filesystem::path> game_folder_moved_from(std::filesystem::path const& folder)
{
    auto const staging = folder.parent_path();
    auto const name = staging.filename().string();
    if (staging == folder || name.size() <= STAGING_SUFFIX.size() || !name.ends_with(STAGING_SUFFIX))
        return std::nullopt;
    return staging.parent_path() / name.substr(0, name.size() - STAGING_SUFFIX.size());
}

base::Result<std::optional<platform::FolderLock>, std::string> lock_staging(
    Installation const& installation, std::chrono::milliseconds wait, MissingStaging missing)
{
    auto const staging = installation.staging_folder();
    auto const deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(staging, error))) {
            if (missing == MissingStaging::Leave)
                return std::optional<platform::FolderLock> {};
            if (auto made = platform::create_folders(staging, platform::PRIVATE_FOLDER_MODE); !made)
                return base::Unexpected(fmt::format("{}: {}", staging.string(), made.error().message()));
        }
        auto locked = platform::FolderLock::try_lock(staging);
        // Removed by the holder before while this one waited: made again, or nothing is there to hold.
        if (!locked && locked.error() != std::errc::no_such_file_or_directory)
            return base::Unexpected(fmt::format("{}: {}", staging.string(), locked.error().message()));
        if (locked && *locked) {
            if (!platform::only_owner_may_write(staging)) {
                // Another user's folder is not ours to change; in one of ours that others could write to, any file
                // may be theirs.
                platform::keep_folder_private(staging);
                if (!platform::only_owner_may_write(staging))
                    return base::Unexpected(fmt::format("{}: the folder is not this user's", staging.string()));
                empty_staging(staging);
            }
            return std::move(*locked);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::optional<platform::FolderLock> {};
        std::this_thread::sleep_for(STAGING_LOCK_POLL);
    }
}

base::Result<void, std::string> write_pending_update(Installation const& installation, PendingUpdate const& pending)
{
    return write_update_record(installation.staging_folder() / PENDING_FILE_NAME, pending);
}

base::Result<std::optional<SemVer>, std::string> apply_pending_update(
    Installation const& installation, std::function<void()> const& before_swap)
{
    auto const staging = installation.staging_folder();
    auto const pending_path = staging / PENDING_FILE_NAME;
    std::error_code error;
    if (!std::filesystem::exists(pending_path, error))
        return std::optional<SemVer> {};
    // The previous folder of an update whose client has not started yet must stay until that is settled.
    if (unconfirmed_update(installation))
        return std::optional<SemVer> {};
    // Only this user's programs may have put the record there: it names the digest the package is checked with.
    if (!platform::only_owner_may_write(staging) || !platform::only_owner_may_write(pending_path)) {
        clear_staging(staging);
        return base::Unexpected(
            fmt::format("{}: other users could write to it; its package is not installed", pending_path.string()));
    }

    auto pending = read_update_record(pending_path);
    if (!pending) {
        clear_staging(staging);
        return base::Unexpected(pending.error());
    }
    auto version = parse_semver(pending->version);
    if (!version) {
        clear_staging(staging);
        return base::Unexpected(fmt::format("{}: {}", pending_path.string(), version.error()));
    }
    // Installed already (a swap whose clean-up was cut short), or older than what is installed now.
    if (!(installation.version < *version)) {
        clear_staging(staging);
        return std::optional<SemVer> {};
    }
    // A package that failed before is not tried again.
    if (auto const failed = failed_update(installation); failed && !pending->sha256.empty()
        && failed->version == pending->version
        && base::ascii_lowercase(failed->sha256) == base::ascii_lowercase(pending->sha256)) {
        clear_staging(staging);
        return std::optional<SemVer> {};
    }

    // The package is what the signed feed published only when its digest is still the one the feed gave: a file
    // changed or replaced since the download is not opened. It is not recorded as failed either, since the
    // package published may well install: the next check fetches it again.
    auto const package = staging / pending->file_name;
    std::optional<std::string> digest;
    if (platform::only_owner_may_write(package)) {
        if (auto computed = file_sha256_text(package))
            digest = std::move(*computed);
    }
    if (pending->sha256.empty() || !digest || *digest != base::ascii_lowercase(pending->sha256)) {
        clear_staging(staging);
        return base::Unexpected(
            fmt::format("{}: the package is not the one the signed feed gave (SHA-256 {}); it is not installed",
                package.string(), pending->sha256.empty() ? std::string("unknown") : pending->sha256));
    }

    // A folder of this process's own, so that two launchers started at once never unpack into one another.
    auto const unpacked = staging / fmt::format("unpacked-{}", ::getpid());
    remove_tree_quietly(unpacked);
    auto const fail = [&](std::string message) -> base::Result<std::optional<SemVer>, std::string> {
        remove_tree_quietly(unpacked);
        record_failed(staging, *pending, message);
        return base::Unexpected(std::move(message));
    };
    if (auto done = unpack_package(package, unpacked); !done)
        return fail(done.error());
    if (auto const fault = check_unpacked(unpacked, *pending))
        return fail(*fault);
    // The new game folder takes the old one's permission bits, never more than 0755: made under a permissive umask
    // it would otherwise let anyone change the game.
    auto const game_status = std::filesystem::status(installation.game_folder, error);
    std::filesystem::permissions(unpacked,
        error ? std::filesystem::perms(0755) : game_status.permissions() & std::filesystem::perms(0755), error);
    if (before_swap)
        before_swap();
    if (auto swapped = platform::exchange_paths(installation.game_folder, unpacked); !swapped)
        return fail(fmt::format("{}: {}", installation.game_folder.string(), swapped.error().message()));

    // The old files are now in the unpacked folder: they wait as the previous game folder, with the record of
    // the update, until the new client has started. Without either there is nothing to go back to, and the old
    // files go.
    auto const previous = staging / PREVIOUS_FOLDER_NAME;
    remove_tree_quietly(previous);
    std::filesystem::rename(unpacked, previous, error);
    if (error || !write_update_record(staging / INSTALLED_FILE_NAME, *pending).has_value())
        remove_tree_quietly(previous);
    remove_tree_quietly(unpacked);
    std::filesystem::remove(pending_path, error);
    remove_tree_quietly(package);
    return std::optional<SemVer>(std::move(*version));
}

std::optional<PendingUpdate> unconfirmed_update(Installation const& installation)
{
    auto const staging = installation.staging_folder();
    std::error_code error;
    if (!std::filesystem::exists(staging / INSTALLED_FILE_NAME, error)
        || !std::filesystem::is_directory(staging / PREVIOUS_FOLDER_NAME, error))
        return std::nullopt;
    // A previous game folder that other users could have put there is nothing to go back to.
    if (!platform::only_owner_may_write(staging) || !platform::only_owner_may_write(staging / INSTALLED_FILE_NAME))
        return std::nullopt;
    auto record = read_update_record(staging / INSTALLED_FILE_NAME);
    if (!record)
        return std::nullopt;
    return std::move(*record);
}

std::optional<std::string> confirm_update(Installation const& installation)
{
    auto const staging = installation.staging_folder();
    auto const record_path = staging / INSTALLED_FILE_NAME;
    std::error_code error;
    if (!std::filesystem::exists(record_path, error) && !std::filesystem::exists(staging / PREVIOUS_FOLDER_NAME, error))
        return std::nullopt;
    auto const record = read_update_record(record_path);
    // The record first: a removal cut short then leaves a folder nothing refers to, which the next update clears.
    std::filesystem::remove(record_path, error);
    remove_tree_quietly(staging / PREVIOUS_FOLDER_NAME);
    // A package that failed before and is not newer than what now runs will never be offered again.
    if (auto const failed = failed_update(installation); failed && record) {
        auto const failed_version = parse_semver(failed->version);
        auto const running = parse_semver(record->version);
        if (!failed_version || (running && !(*running < *failed_version)))
            std::filesystem::remove(staging / FAILED_FILE_NAME, error);
    }
    remove_if_empty(staging);
    if (!record)
        return std::nullopt;
    return record->version;
}

std::optional<std::string> confirm_running_update()
{
    auto const installation = locate_running_installation();
    if (!installation)
        return std::nullopt;
    return confirm_update(*installation);
}

base::Result<Installation, std::string> roll_back_update(Installation const& installation, std::string_view reason)
{
    auto const staging = installation.staging_folder();
    auto const record = unconfirmed_update(installation);
    if (!record)
        return base::Unexpected(fmt::format("{}: no previous game folder waits", staging.string()));
    auto const previous = staging / PREVIOUS_FOLDER_NAME;
    auto const previous_version = TRY(read_version_file(previous));
    if (auto swapped = platform::exchange_paths(installation.game_folder, previous); !swapped)
        return base::Unexpected(fmt::format("{}: {}", installation.game_folder.string(), swapped.error().message()));
    // The failed update's files are now the previous folder: they go with its record.
    record_failed(staging, *record, std::string(reason));
    return Installation { installation.game_folder, std::move(previous_version) };
}

std::optional<FailedUpdate> failed_update(Installation const& installation)
{
    auto const path = installation.staging_folder() / FAILED_FILE_NAME;
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return std::nullopt;
    auto failed = read_failed_record(path);
    if (!failed)
        return std::nullopt;
    return std::move(*failed);
}

}
