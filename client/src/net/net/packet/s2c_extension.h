// The server packets whose bodies have a structure of their own: the select box (type 60), the death-clip
// upload target (64), the per-player entry lists (65) and the cosmetics update (66); and the client's
// cosmetics state that type 66 replaces.
#pragma once

#include "player/player.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quellix::net::packet {

inline constexpr uint8_t EXTENSION_VERSION = 1;
/// Per-player entries and cosmetics: keys 1 to 0x7FFF, data of at most 32 bytes.
inline constexpr uint16_t MAX_ENTRY_KEY = 0x7FFF;
inline constexpr std::size_t MAX_ENTRY_DATA_BYTES = 32;
inline constexpr std::size_t MAX_PLAYER_ENTRIES = 8;
inline constexpr std::size_t MAX_OWNED_COSMETICS = 32;
inline constexpr std::size_t MAX_COSMETIC_NAME_BYTES = 48;

/// A list the zone offers to choose from.
struct SelectBox {
    struct Row {
        std::string text;
        uint16_t value { 0 };
        bool operator==(Row const&) const = default;
    };
    std::string title;
    /// In arrival order.
    std::vector<Row> rows;
    bool operator==(SelectBox const&) const = default;
};

/// Where death clips go, as a type 64 packet says.
struct UploadTarget {
    /// Uploads stop.
    struct Clear {
        bool operator==(Clear const&) const = default;
    };
    /// Uploads go to `url` with `token` as their bearer token.
    struct Set {
        std::string url;
        std::string token;
        bool operator==(Set const&) const = default;
    };
    /// A plain http address: the bearer token would cross the network readable, so the address is refused and
    /// the previous target stays. The token is not kept.
    struct RefusedInsecure {
        std::string url;
        bool operator==(RefusedInsecure const&) const = default;
    };

    std::variant<Clear, Set, RefusedInsecure> value;
    bool operator==(UploadTarget const&) const = default;
};

/// One entry the zone attaches to a player (the player record keeps its cosmetics in this form).
using PlayerEntry = player::PlayerEntry;
using SharedPlayerEntries = player::SharedPlayerEntries;

/// The entry lists of a type 65 packet.
struct PlayerBits {
    struct Record {
        player::PlayerId player_id { player::NO_PLAYER };
        /// None when the record has no entries: the player's list is cleared.
        SharedPlayerEntries entries;
        /// Equal when the lists are equal, wherever they are kept.
        bool operator==(Record const& other) const
        {
            if (!entries || !other.entries)
                return player_id == other.player_id && !entries && !other.entries;
            return player_id == other.player_id && *entries == *other.entries;
        }
    };
    std::vector<Record> records;
    bool operator==(PlayerBits const&) const = default;
};

/// One cosmetic of the own cosmetics list.
struct CosmeticEntry {
    /// Never 0.
    uint32_t id { 0 };
    /// 1 to 0x7FFF.
    uint16_t key { 0 };
    bool flag { false };
    /// None when the zone sent 0.
    std::optional<uint32_t> expiry;
    /// At most 48 Windows-1252 bytes on the wire.
    std::string name;
    std::vector<uint8_t> data;
    bool operator==(CosmeticEntry const&) const = default;
};

/// A type 66 packet: a state code and, for code 3, the owned list.
struct Cosmetics {
    /// 0 to 2: a status (the owned list stays); 3: a new owned list (status 3); 4: unavailable; 6: sign-in
    /// needed.
    uint8_t state_code { 0 };
    std::vector<CosmeticEntry> entries;
    bool operator==(Cosmetics const&) const = default;
};

/// The client's view of the own cosmetics.
struct CosmeticsState {
    struct NoneYet {
        bool operator==(NoneYet const&) const = default;
    };
    struct Pending {
        bool operator==(Pending const&) const = default;
    };
    struct Owned {
        std::vector<CosmeticEntry> entries;
        /// 0 to 3.
        uint8_t status { 0 };
        bool operator==(Owned const&) const = default;
    };
    /// The menu shows "Unavailable right now".
    struct Unavailable {
        bool operator==(Unavailable const&) const = default;
    };
    /// The menu shows "Log in to own cosmetics".
    struct SignInNeeded {
        bool operator==(SignInNeeded const&) const = default;
    };

    std::variant<NoneYet, Pending, Owned, Unavailable, SignInNeeded> value;
    bool operator==(CosmeticsState const&) const = default;
};

/// The select box of a type 60 body (the bytes after the type byte); never fails, missing terminators only
/// shorten it.
SelectBox parse_select_box_packet(std::span<uint8_t const> body);

/// The upload target of a type 64 body, or none when the body is malformed.
std::optional<UploadTarget> parse_upload_target_packet(std::span<uint8_t const> body);

/// The entry lists of a type 65 body, or none when any part of it is malformed.
std::optional<PlayerBits> parse_player_bits_packet(std::span<uint8_t const> body);

/// The cosmetics update of a type 66 body, or none when any part of it is malformed.
std::optional<Cosmetics> parse_cosmetics_packet(std::span<uint8_t const> body);

/// Replaces the state as the update's code says; the previous list is released. A code the parser never
/// gives leaves the state as it is.
void apply_cosmetics_update(CosmeticsState& state, Cosmetics update);

}
