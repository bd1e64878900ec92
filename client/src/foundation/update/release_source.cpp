// Fetching and checking the signed files of a release feed, and downloading its packages. Everything here comes
// from outside: a file is at most MAX_UPDATE_FILE_BYTES, a package at most the size the signed feed gives (and
// never more than MAX_PACKAGE_BYTES), names from the feed are used only as plain file names, and every failure is
// an error text for the caller to log.
#include "update/release_source.h"

#include "base/hex.h"
#include "base/unicode.h"
#include "base/verify.h"
#include "platform/file_io.h"
#include "platform/http_client.h"
#include "update/seen_feeds.h"
#include "update/update_log_targets.h"

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <mutex>
#include <sodium.h>
#include <vector>

namespace quellix::update {

namespace {

void start_sodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            base::panic("libsodium must start");
    });
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_address(std::string_view base) { return starts_with(base, "https://") || starts_with(base, "http://"); }

/// Every byte but the unreserved ones as %XX, so that a name is one path segment whatever it holds.
std::string percent_encode(std::string_view name)
{
    std::string encoded;
    for (char c : name) {
        bool const unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (unreserved)
            encoded += c;
        else
            encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return encoded;
}

/// The host of an http(s) address: between the scheme and the first ":", "/", "?" or "#". An address with a user
/// part ("127.0.0.1:1@elsewhere") names another host than it seems to: it has none here.
std::string_view address_host(std::string_view address)
{
    auto const rest = address.substr(address.find("://") + 3);
    auto const authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return {};
    return authority.substr(0, authority.find(':'));
}

/// The address of a file under an address base, or why the base may not be used.
base::Result<std::string, std::string> file_address(ReleaseSource const& source, std::string_view name)
{
    std::string_view base = source.base;
    if (!starts_with(base, "https://")) {
        bool const loopback = address_host(base) == "127.0.0.1";
        if (!source.http.allow_loopback_http || !loopback)
            return base::Unexpected(fmt::format("{}: an update address must begin with https://", name));
    }
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return fmt::format("{}/{}", base, percent_encode(name));
}

std::string os_error_text(std::error_code error) { return error.message(); }

bool is_success_status(long status) { return status >= 200 && status <= 299; }

void remove_quietly(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// 64 hexadecimal digits to 32 bytes.
std::optional<std::array<uint8_t, 32>> decode_hex_32(std::string_view text)
{
    text = base::trim_white_space(text);
    if (text.size() != 64)
        return std::nullopt;
    std::array<uint8_t, 32> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int const high = hex_digit_value(text[2 * i]);
        int const low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return bytes;
}

void store_minimum(ReleaseSource const& source, std::optional<SemVer> version)
{
    auto minimum = source.minimum_version->lock();
    if (!minimum)
        base::panic("the minimum version's lock is poisoned");
    **minimum = std::move(version);
}

/// A feed serial as the error texts give it.
std::string serial_text(uint64_t serial) { return serial == 0 ? std::string("(none)") : std::to_string(serial); }

/// Why a serial is not taken when it lies too far past the clock: the file it came from was published with a wrong
/// clock (or this computer's is wrong), and nothing of it is kept.
std::optional<std::string> future_serial_fault(ReleaseSource const& source, std::string_view name, uint64_t serial)
{
    int64_t const now = source.unix_time_s
        ? source.unix_time_s()
        : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    int64_t const latest = now > 0 ? now + MAX_FEED_SERIAL_LEAD_S : MAX_FEED_SERIAL_LEAD_S;
    if (serial <= static_cast<uint64_t>(latest))
        return std::nullopt;
    return fmt::format("{}: its {} {} lies more than a day past this computer's clock ({}); it is not remembered", name,
        FEED_SERIAL_KEY, serial, now);
}

/// The newest feed serial seen of one channel and key: read from the source's file once, raised there as newer
/// signed files show up. The file is a memory, not a gate: one that cannot be read or written is logged and the
/// check goes on as if nothing had been seen.
class FeedMemory {
public:
    FeedMemory(ReleaseSource const& source, std::string_view channel)
        : m_file(source.seen_feeds_file)
        , m_channel(channel)
        , m_key(base::hex_lower(source.key))
    {
        if (m_file.empty())
            return;
        if (auto newest = newest_seen_serial(m_file, m_channel, m_key))
            m_newest = *newest;
        else
            UPDATE_LOG.warn("the feeds seen before are unknown: {}", newest.error());
    }

    uint64_t newest() const { return m_newest; }

    void raise(uint64_t serial)
    {
        if (serial <= m_newest)
            return;
        m_newest = serial;
        if (m_file.empty())
            return;
        if (auto remembered = remember_seen_serial(m_file, m_channel, m_key, serial); !remembered)
            UPDATE_LOG.warn("could not remember the update feed's serial: {}", remembered.error());
    }

private:
    std::filesystem::path m_file;
    std::string m_channel;
    std::string m_key;
    uint64_t m_newest { 0 };
};

/// Sends the percent done when it changes.
class ProgressReporter {
public:
    ProgressReporter(base::Sender<int16_t>& progress, uint64_t total)
        : m_progress(progress)
        , m_total(total)
    {
    }
    void report(uint64_t received)
    {
        uint64_t const capped = received < m_total ? received : m_total;
        auto const percent = static_cast<int16_t>(m_total == 0 ? 100 : capped * 100 / m_total);
        if (percent == m_last)
            return;
        m_last = percent;
        (void)m_progress.send(percent);
    }

private:
    base::Sender<int16_t>& m_progress;
    uint64_t m_total;
    int16_t m_last { -1 };
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Copies at most `max_bytes` of a file in the base folder; how many bytes it had up to one past the cap.
base::Result<platform::ChunkedRead, std::string> copy_from_folder(
    std::filesystem::path const& from, std::filesystem::path const& to, uint64_t max_bytes, ProgressReporter& reporter)
{
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(to.c_str(), "wb"));
    if (!out)
        return base::Unexpected(os_error_text({ errno, std::generic_category() }));
    uint64_t copied = 0;
    bool write_failed = false;
    auto read = platform::read_file_chunks(from, max_bytes, [&](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), out.get()) != piece.size()) {
            write_failed = true;
            return false;
        }
        copied += piece.size();
        reporter.report(copied);
        return true;
    });
    bool const closed = std::fclose(out.release()) == 0;
    if (!read)
        return base::Unexpected(os_error_text(read.error()));
    if (write_failed || !closed)
        return base::Unexpected(std::string("the package could not be written"));
    return *read;
}

/// The SHA-256 of a file, from one pass over it.
base::Result<std::array<uint8_t, crypto_hash_sha256_BYTES>, std::error_code> file_sha256(
    std::filesystem::path const& path)
{
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    TRY(platform::read_file_chunks(path, UINT64_MAX, [&state](std::string_view piece) {
        crypto_hash_sha256_update(&state, reinterpret_cast<unsigned char const*>(piece.data()), piece.size());
        return true;
    }));
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

}

base::Result<ReleaseKey, std::string> release_public_key(std::string_view text)
{
    auto const key = decode_hex_32(text);
    if (!key)
        return base::Unexpected(std::string("release-key.pub is not a 32-byte hex key"));
    return *key;
}

std::string signed_message(std::string_view name, std::string_view content)
{
    std::string message;
    message.reserve(SIGNATURE_CONTEXT.size() + name.size() + content.size() + 2);
    message.append(SIGNATURE_CONTEXT);
    message += '\n';
    message.append(name);
    message += '\n';
    message.append(content);
    return message;
}

base::Result<std::string, std::string> fetch_update_file(ReleaseSource const& source, std::string_view name)
{
    if (!is_address(source.base)) {
        auto bytes = platform::read_file_prefix(std::filesystem::path(source.base) / name, MAX_UPDATE_FILE_BYTES);
        if (!bytes)
            return base::Unexpected(fmt::format("{}: {}", name, os_error_text(bytes.error())));
        return std::move(*bytes);
    }
    platform::HttpRequest request;
    request.url = TRY(file_address(source, name));
    request.timeout = UPDATE_FILE_TIMEOUT;
    request.max_response_bytes = MAX_UPDATE_FILE_BYTES;
    request.ca_file = source.http.ca_file;
    auto response = platform::http_request(request);
    if (!response)
        return base::Unexpected(fmt::format("{}: {}", name, response.error().message));
    // Redirects are not followed: a 3xx answer is no more the file than a 404 is.
    if (!is_success_status(response->status))
        return base::Unexpected(fmt::format("{}: the server answered {}", name, response->status));
    return std::move(response->body);
}

base::Result<void, std::string> verify_release_signature(
    ReleaseKey const& key, std::string_view name, std::string_view signature_text, std::string_view content)
{
    start_sodium();
    auto const text = base::trim_white_space(signature_text);
    // Up to 1 MiB of text: the buffer holds whatever it decodes to, so that a signature of the wrong length is
    // told apart from text that is not base64.
    std::vector<unsigned char> signature(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    int const decoded = sodium_base642bin(signature.data(), signature.size(), text.data(), text.size(), nullptr,
        &length, &end, sodium_base64_VARIANT_ORIGINAL);
    if (decoded != 0 || end != text.data() + text.size())
        return base::Unexpected(fmt::format("the signature of {} is not base64", name));
    auto const message = signed_message(name, content);
    if (length != crypto_sign_BYTES
        || crypto_sign_verify_detached(
               signature.data(), reinterpret_cast<unsigned char const*>(message.data()), message.size(), key.data())
            != 0)
        return base::Unexpected(fmt::format("{} is not signed with the release key", name));
    return {};
}

base::Result<std::string, std::string> fetch_signed_text(ReleaseSource const& source, std::string_view name)
{
    auto content = TRY(fetch_update_file(source, name));
    auto const signature = TRY(fetch_update_file(source, std::string(name) + ".sig"));
    if (!base::is_valid_utf8(signature))
        return base::Unexpected(fmt::format("{}.sig is not text", name));
    TRY(verify_release_signature(source.key, name, signature, content));
    if (!base::is_valid_utf8(content))
        return base::Unexpected(fmt::format("{} is not text", name));
    return content;
}

base::Result<ReleaseFeed, std::string> fetch_release_feed(ReleaseSource const& source, std::string_view channel)
{
    FeedMemory memory(source, channel);
    auto const policy_name = fmt::format("policy.{}.json", channel);
    auto const policy_text = TRY(fetch_signed_text(source, policy_name));
    auto policy = parse_policy(policy_text);
    if (!policy)
        return base::Unexpected(fmt::format("{}: {}", policy_name, policy.error()));
    if (auto fault = future_serial_fault(source, policy_name, policy->feed_serial))
        return base::Unexpected(std::move(*fault));
    // An older policy, served again, would lower the minimum version: nothing of it is taken.
    if (policy->feed_serial < memory.newest()) {
        return base::Unexpected(fmt::format("{}: its {} {} is older than {}, the newest seen", policy_name,
            FEED_SERIAL_KEY, serial_text(policy->feed_serial), memory.newest()));
    }
    // Stored before the list is read, so that the minimum stays known when the list then fails.
    store_minimum(source, policy->minimum_version);
    memory.raise(policy->feed_serial);

    auto const feed_name = fmt::format("releases.{}.json", channel);
    auto const feed_text = TRY(fetch_signed_text(source, feed_name));
    auto feed = parse_release_feed(feed_text);
    if (!feed)
        return base::Unexpected(fmt::format("{}: {}", feed_name, feed.error()));
    // The two files of one publication carry one serial: an old list beside a new policy would show nothing to
    // fetch to a version the policy shuts out, a new list beside an old policy an old minimum.
    if (auto fault = future_serial_fault(source, feed_name, feed->feed_serial))
        return base::Unexpected(std::move(*fault));
    if (feed->feed_serial != policy->feed_serial) {
        if (feed->feed_serial > policy->feed_serial) {
            // The policy is stale: a newer one exists, and what this one says no longer holds.
            store_minimum(source, std::nullopt);
            memory.raise(feed->feed_serial);
        }
        return base::Unexpected(fmt::format("{}: its {} {} is not the policy's {}", feed_name, FEED_SERIAL_KEY,
            serial_text(feed->feed_serial), serial_text(policy->feed_serial)));
    }
    for (auto const& asset : feed->assets) {
        if (asset.sha256.size() != 64)
            return base::Unexpected(fmt::format("{}: {} has no SHA-256", feed_name, asset.file_name));
        // The name becomes a path in the staging folder and a segment of an address: it must stay one file.
        if (!is_plain_file_name(asset.file_name))
            return base::Unexpected(fmt::format("{}: {} is not a plain file name", feed_name, asset.file_name));
    }
    return std::move(*feed);
}

base::Result<void, std::string> download_release(ReleaseSource const& source, ReleaseAsset const& asset,
    std::filesystem::path const& local_path, base::Sender<int16_t> progress)
{
    start_sodium();
    auto const& name = asset.file_name;
    if (!is_plain_file_name(name))
        return base::Unexpected(fmt::format("{} is not a plain file name", name));
    if (asset.size > MAX_PACKAGE_BYTES)
        return base::Unexpected(fmt::format("{}: a package may hold at most {} bytes", name, MAX_PACKAGE_BYTES));
    auto const too_large = [&] {
        remove_quietly(local_path);
        return base::Unexpected(
            fmt::format("{}: the download is larger than the {} bytes the feed gives", name, asset.size));
    };

    ProgressReporter reporter(progress, asset.size);
    uint64_t received = 0;
    if (is_address(source.base)) {
        platform::HttpRequest request;
        request.url = TRY(file_address(source, name));
        request.timeout = PACKAGE_TIMEOUT;
        request.max_response_bytes = static_cast<std::size_t>(asset.size);
        request.output_file = local_path;
        request.ca_file = source.http.ca_file;
        request.progress = [&reporter](uint64_t bytes, uint64_t) {
            reporter.report(bytes);
            return true;
        };
        auto response = platform::http_request(request);
        if (!response && response.error().kind == platform::HttpErrorKind::TooLarge)
            return too_large();
        if (!response) {
            remove_quietly(local_path);
            return base::Unexpected(fmt::format("{}: {}", name, response.error().message));
        }
        if (!is_success_status(response->status)) {
            remove_quietly(local_path);
            return base::Unexpected(fmt::format("{}: the server answered {}", name, response->status));
        }
        received = response->received_bytes;
    } else {
        auto copied = copy_from_folder(std::filesystem::path(source.base) / name, local_path, asset.size, reporter);
        if (!copied) {
            remove_quietly(local_path);
            return base::Unexpected(fmt::format("{}: {}", name, copied.error()));
        }
        if (copied->more)
            return too_large();
        received = copied->bytes;
    }
    if (received != asset.size) {
        remove_quietly(local_path);
        return base::Unexpected(
            fmt::format("{}: the download has {} bytes, the feed gives {}", name, received, asset.size));
    }
    // The HTTP client's last progress report may come before the last bytes.
    reporter.report(received);

    auto const digest = file_sha256(local_path);
    if (!digest)
        return base::Unexpected(fmt::format("{}: {}", local_path.string(), os_error_text(digest.error())));
    auto const computed = base::hex_lower(*digest);
    if (!equal_ignoring_ascii_case(computed, asset.sha256)) {
        remove_quietly(local_path);
        return base::Unexpected(fmt::format("SHA256 checksum mismatch for file '{}': expected '{}', got '{}'",
            local_path.string(), asset.sha256, computed));
    }
    return {};
}

base::Result<std::string, std::string> file_sha256_text(std::filesystem::path const& path)
{
    start_sodium();
    auto const digest = file_sha256(path);
    if (!digest)
        return base::Unexpected(fmt::format("{}: {}", path.string(), os_error_text(digest.error())));
    return base::hex_lower(*digest);
}

ReleaseSigningKey generate_signing_key()
{
    start_sodium();
    ReleaseSigningKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret.data());
    return key;
}

base::Result<ReleaseSigningKey, std::string> signing_key_from_seed_text(std::string_view text)
{
    start_sodium();
    auto const seed = decode_hex_32(text);
    if (!seed)
        return base::Unexpected(std::string("the secret key is not 64 hexadecimal digits"));
    ReleaseSigningKey key;
    crypto_sign_seed_keypair(key.public_key.data(), key.secret.data(), seed->data());
    return key;
}

std::string seed_text(ReleaseSigningKey const& key)
{
    return base::hex_lower(std::span<uint8_t const>(key.secret.data(), crypto_sign_SEEDBYTES));
}

std::string sign_release_file(ReleaseSigningKey const& key, std::string_view name, std::string_view content)
{
    start_sodium();
    auto const message = signed_message(name, content);
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<unsigned char const*>(message.data()),
        message.size(), key.secret.data());
    std::array<char, sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)> text {};
    sodium_bin2base64(text.data(), text.size(), signature.data(), signature.size(), sodium_base64_VARIANT_ORIGINAL);
    return std::string(text.data()) + "\n";
}

}
