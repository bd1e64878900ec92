// The update source: every file of a release feed comes from one base (an https address or a folder); the policy
// and the release list count only with a valid Ed25519 signature by the release key, and a package only with the
// SHA-256 digest the signed list gives it.
#pragma once

#include "base/channel.h"
#include "base/poisonable.h"
#include "base/result.h"
#include "update/release_feed.h"
#include "update/semver.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellix::update {

/// Policy and feed files are read whole; what a server or folder holds beyond this is not read (the signature of
/// a cut file then fails).
inline constexpr std::size_t MAX_UPDATE_FILE_BYTES = 1u << 20;
inline constexpr std::chrono::seconds UPDATE_FILE_TIMEOUT { 10 };
/// Bounds the disk a download may fill whatever size the feed gives.
inline constexpr uint64_t MAX_PACKAGE_BYTES = uint64_t { 2 } << 30;
/// For the whole download of a package.
inline constexpr std::chrono::minutes PACKAGE_TIMEOUT { 30 };

/// How far a feed serial (its publication's time, in seconds since 1970) may lie past this computer's clock. Clocks
/// differ by minutes; a serial a day ahead was published with a wrong clock, and remembering it would refuse every
/// honest feed until that day.
inline constexpr int64_t MAX_FEED_SERIAL_LEAD_S = 24 * 60 * 60;

/// The first line of every signed message, so that a signature made for anything else never verifies here.
inline constexpr std::string_view SIGNATURE_CONTEXT = "Zorvane Quellix release file";
static_assert(SIGNATURE_CONTEXT.size() == 28);

/// An Ed25519 public key.
using ReleaseKey = std::array<uint8_t, 32>;

/// The policy's minimum version, written by the feed operation and read after the check.
using SharedMinimumVersion = std::shared_ptr<base::Poisonable<std::optional<SemVer>>>;

/// How update files travel over HTTP. The defaults are what the program uses.
struct HttpAccess {
    /// Certificates to trust instead of the system's: for tests, whose servers sign their own.
    std::filesystem::path ca_file;
    /// Lets an http:// base on 127.0.0.1 through; any other http:// base is refused, since nothing but the
    /// signatures would then protect what arrives. Only tests set it.
    bool allow_loopback_http { false };
};

struct ReleaseSource {
    /// An address beginning with "https://" (or "http://"), or else a folder.
    std::string base;
    ReleaseKey key {};
    SharedMinimumVersion minimum_version;
    HttpAccess http;
    /// Where the newest feed serial seen is kept between runs (the data folder's SEEN_FEEDS_FILE_NAME); empty:
    /// nothing is kept, and every feed counts as new.
    std::filesystem::path seen_feeds_file;
    /// This computer's clock in seconds since 1970, read when a feed's serial is checked; the system's when empty.
    std::function<int64_t()> unix_time_s;
};

/// The key from the text of a release-key.pub file: 64 hexadecimal digits, either case, surrounding white space
/// ignored; otherwise the error "release-key.pub is not a 32-byte hex key".
base::Result<ReleaseKey, std::string> release_public_key(std::string_view text);

/// The bytes the release key signs for a file: the context line, a line feed, the file's name, a line feed and
/// its content.
std::string signed_message(std::string_view name, std::string_view content);

/// A file's bytes, at most MAX_UPDATE_FILE_BYTES, from the base: by HTTP GET within UPDATE_FILE_TIMEOUT (an answer
/// other than 2xx fails) or from the folder. Errors read "{name}: {cause}".
base::Result<std::string, std::string> fetch_update_file(ReleaseSource const& source, std::string_view name);

/// Checks the base64 signature text (surrounding white space ignored) of the file `name` with content `content`.
base::Result<void, std::string> verify_release_signature(
    ReleaseKey const& key, std::string_view name, std::string_view signature_text, std::string_view content);

/// The file and its ".sig", verified, as UTF-8 text.
base::Result<std::string, std::string> fetch_signed_text(ReleaseSource const& source, std::string_view name);

/// The channel's policy (its minimum version is stored in the source as soon as it verified, parsed and proved no
/// older than the newest feed seen) and then its release list, which must carry the policy's feed serial and each
/// of whose assets must carry a 64-character SHA-256 and a plain file name. A newer serial is remembered in the
/// source's file as soon as a signed file shows it; one more than MAX_FEED_SERIAL_LEAD_S past the clock refuses
/// the feed and is not remembered. Feeds without serials (the older form) count as serial 0: read while no serial
/// has been seen, refused once one has.
base::Result<ReleaseFeed, std::string> fetch_release_feed(ReleaseSource const& source, std::string_view channel);

/// Fetches the asset's package from the base into `local_path`, reporting the percent done on `progress` (given
/// up on return), refusing more bytes than the feed's size, and checks its length and SHA-256. A package that
/// fails a check is deleted.
base::Result<void, std::string> download_release(ReleaseSource const& source, ReleaseAsset const& asset,
    std::filesystem::path const& local_path, base::Sender<int16_t> progress);

/// The SHA-256 of a file as 64 lower-case hexadecimal digits, from one pass over it.
base::Result<std::string, std::string> file_sha256_text(std::filesystem::path const& path);

/// The key that signs releases: the release tool's, and tests'.
struct ReleaseSigningKey {
    /// libsodium's secret key: the 32-byte seed followed by the public key.
    std::array<uint8_t, 64> secret {};
    ReleaseKey public_key {};
};

/// A new random key pair.
ReleaseSigningKey generate_signing_key();

/// The key pair of a seed given as 64 hexadecimal digits (the release tool's secret key file).
base::Result<ReleaseSigningKey, std::string> signing_key_from_seed_text(std::string_view text);

/// The seed of a key as 64 lower-case hexadecimal digits.
std::string seed_text(ReleaseSigningKey const& key);

/// The ".sig" file of a file: the base64 signature of its signed message, and a line feed.
std::string sign_release_file(ReleaseSigningKey const& key, std::string_view name, std::string_view content);

}
