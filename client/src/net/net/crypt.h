// The packet encryption of zone datagrams: a 32-bit XOR chain keyed by a 520-byte table that client and zone
// both build from the key the zone chooses during the handshake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quellix::net {

/// Words of the key table: 520 bytes read as little-endian 32-bit words, which covers the longest packet.
inline constexpr std::size_t CRYPT_TABLE_WORDS = 130;

/// The encryption state of one connection. A new state has an all-zero table and all keys 0 (encryption off).
struct CryptState {
    /// The key table: 260 little-endian 16-bit generator values, held as the 130 words that the chain reads.
    std::array<uint32_t, CRYPT_TABLE_WORDS> table {};
    /// The key in force; 0 means encryption is off.
    uint32_t session_key { 0 };
    /// The key the client proposed in its encryption request.
    uint32_t client_key { 0 };
    /// The generator's state after the last table value.
    uint32_t last_generator_value { 0 };
};

/// The state at the start of a handshake: all-zero table, session key 0, the given client key.
CryptState crypt_fresh_state(uint32_t client_key);

/// The client key for a new handshake, drawn from the tick `tick` (the caller's, so that time stays a parameter):
/// xorshift mixing, negated when positive, so that it is never positive as a signed number. Never 0x80000000,
/// whose negation is itself: a zone answering it with its negation would look like "encryption off" while the
/// zone encrypts; that value is mixed again.
uint32_t crypt_client_key(uint32_t tick);

/// Checks the zone's key and builds the table. The key is taken when it equals the session key, the client key
/// or the client key's negation; equal to the client key it turns encryption off. False when refused, and the
/// state is then unchanged.
bool crypt_init(CryptState& state, uint32_t server_key);

/// Encrypts `source` (at most 520 bytes) into `destination` (at least as long); the header (1 byte for a game
/// packet, 2 for a core packet) stays plain.
void crypt_encrypt(CryptState const& state, std::span<uint8_t const> source, std::span<uint8_t> destination);

/// Decrypts a received packet (at most 520 bytes) in place.
void crypt_decrypt(CryptState const& state, std::span<uint8_t> packet);

}
