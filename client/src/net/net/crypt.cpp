// Key schedule and XOR chain. Encryption carries each cipher word into the next; decryption reads only cipher
// words, so it has no chain dependency and runs close to the speed of a copy.
#include "net/crypt.h"

#include "base/arith.h"
#include "base/clock.h"
#include "base/seeded_random.h"
#include "base/verify.h"

#include <bit>
#include <climits>
#include <cstring>

namespace quellix::net {

namespace {

constexpr std::size_t TABLE_VALUES = 2 * CRYPT_TABLE_WORDS;
constexpr std::size_t MAX_CRYPT_BYTES = 4 * CRYPT_TABLE_WORDS;

uint32_t load_word(uint8_t const* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    return word;
}

void store_word(uint8_t* bytes, uint32_t word)
{
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    std::memcpy(bytes, &word, sizeof word);
}

// XORs the 1 to 3 bytes after the last complete word with the low bytes of `mask`, first byte lowest.
void xor_tail(uint8_t* bytes, std::size_t count, uint32_t mask)
{
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] ^= static_cast<uint8_t>(mask >> (8 * i));
}

// Bytes at the front that stay plain: the header, or the whole packet when nothing of it is encrypted.
std::size_t plain_header_bytes(CryptState const& state, std::span<uint8_t const> packet)
{
    if (packet.empty() || state.session_key == 0)
        return packet.size();
    if (packet[0] != 0)
        return 1;
    return packet.size() < 3 ? packet.size() : 2;
}

}

CryptState crypt_fresh_state(uint32_t client_key)
{
    CryptState state;
    state.client_key = client_key;
    return state;
}

uint32_t crypt_client_key(uint32_t tick)
{
    // The tick has 31 bits, so the start value has bit 31 set: xorshift never reaches 0 from a non-zero value.
    uint32_t x = tick ^ 0x9E37'79B9u;
    while (true) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        auto const key = static_cast<int32_t>(x);
        if (key == INT32_MIN)
            continue;
        return static_cast<uint32_t>(key > 0 ? -key : key);
    }
}

bool crypt_init(CryptState& state, uint32_t server_key)
{
    uint32_t const negated_client_key = 0u - state.client_key;
    if (server_key != state.session_key && server_key != state.client_key && server_key != negated_client_key)
        return false;
    if (server_key == state.client_key) {
        state.table = {};
        state.session_key = 0;
        return true;
    }
    state.session_key = server_key;
    auto seed = static_cast<int32_t>(server_key);
    std::array<uint16_t, TABLE_VALUES> values {};
    for (auto& value : values) {
        seed = base::schrage_step(seed);
        value = static_cast<uint16_t>(static_cast<uint32_t>(seed));
    }
    for (std::size_t i = 0; i < CRYPT_TABLE_WORDS; ++i)
        state.table[i] = uint32_t { values[2 * i] } | (uint32_t { values[2 * i + 1] } << 16);
    state.last_generator_value = static_cast<uint32_t>(seed);
    return true;
}

void crypt_encrypt(CryptState const& state, std::span<uint8_t const> source, std::span<uint8_t> destination)
{
    QX_VERIFY(source.size() <= MAX_CRYPT_BYTES && destination.size() >= source.size());
    if (!source.empty())
        std::memcpy(destination.data(), source.data(), source.size());
    std::size_t const header = plain_header_bytes(state, source);
    std::size_t const body = source.size() - header;
    std::size_t const words = body / 4;
    uint8_t const* in = source.data() + header;
    uint8_t* out = destination.data() + header;
    uint32_t prev = state.session_key;
    for (std::size_t i = 0; i < words; ++i) {
        prev = load_word(in + 4 * i) ^ state.table[i] ^ prev;
        store_word(out + 4 * i, prev);
    }
    if (std::size_t const tail = body % 4; tail != 0)
        xor_tail(out + 4 * words, tail, prev ^ state.table[words]);
}

void crypt_decrypt(CryptState const& state, std::span<uint8_t> packet)
{
    QX_VERIFY(packet.size() <= MAX_CRYPT_BYTES);
    std::size_t const header = plain_header_bytes(state, packet);
    std::size_t const body = packet.size() - header;
    if (body == 0)
        return;
    std::size_t const words = body / 4;
    uint8_t* data = packet.data() + header;
    uint32_t const key = state.session_key;
    // Plain word i is cipher word i ^ table word i ^ cipher word i - 1 (the key before the first). Working from
    // the end backwards, every cipher word a step reads is still unwritten, so the packet is decrypted in place
    // and each word is independent of the others. The tail goes first: it reads the last complete cipher word.
    if (std::size_t const tail = body % 4; tail != 0)
        xor_tail(data + 4 * words, tail, (words == 0 ? key : load_word(data + 4 * (words - 1))) ^ state.table[words]);
    std::size_t remaining = words;
    if constexpr (std::endian::native == std::endian::little) {
        // Four words at a time; the block's previous words start one word lower and end inside the block.
        using Block = uint32_t __attribute__((vector_size(16)));
        while (remaining >= 5) {
            remaining -= 4;
            Block cipher;
            Block previous;
            Block table;
            std::memcpy(&cipher, data + 4 * remaining, sizeof cipher);
            std::memcpy(&previous, data + 4 * remaining - 4, sizeof previous);
            std::memcpy(&table, state.table.data() + remaining, sizeof table);
            Block const plain = cipher ^ table ^ previous;
            std::memcpy(data + 4 * remaining, &plain, sizeof plain);
        }
    }
    while (remaining > 1) {
        --remaining;
        store_word(data + 4 * remaining,
            load_word(data + 4 * remaining) ^ state.table[remaining] ^ load_word(data + 4 * remaining - 4));
    }
    if (remaining == 1)
        store_word(data, load_word(data) ^ state.table[0] ^ key);
}

}
