// Byte-wise form of the XOR chain: byte b of word i after the header is XORed with table byte 4i + b and byte b
// of the previous cipher word (the key for the first word); a short last word is handled by the same rule.
#include "support/test_zone/zone_cipher.h"

#include <algorithm>

namespace quellix::test {

namespace {

// One step of the key schedule as the zone computes it: the Schrage form evaluated exactly in 64 bits, then
// wrapped to 32 bits as the zone's 32-bit arithmetic does, plus the addend 123.
int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

int32_t next_seed(int32_t seed)
{
    int64_t const quotient = seed / 127773;
    int32_t const product = wrap32(int64_t { seed } * 16807 - quotient * 2147483647);
    int32_t const sum = wrap32(int64_t { product } + 123);
    return sum > 0 ? sum : wrap32(int64_t { sum } + 2147483647);
}

}

ZoneCipher::ZoneCipher(uint32_t key)
    : m_key(key)
{
    if (key == 0)
        return;
    int32_t seed = static_cast<int32_t>(key);
    for (std::size_t value = 0; value < 260; ++value) {
        seed = next_seed(seed);
        auto const bits = static_cast<uint32_t>(seed);
        m_table[2 * value] = static_cast<uint8_t>(bits & 0xFF);
        m_table[2 * value + 1] = static_cast<uint8_t>((bits >> 8) & 0xFF);
    }
}

std::vector<uint8_t> ZoneCipher::apply(std::span<uint8_t const> packet, bool encrypting) const
{
    std::vector<uint8_t> out(packet.begin(), packet.end());
    if (m_key == 0 || packet.empty())
        return out;
    std::size_t const header = packet[0] == 0 ? 2 : 1;
    if (packet.size() <= header)
        return out;
    uint8_t previous[4] = { static_cast<uint8_t>(m_key), static_cast<uint8_t>(m_key >> 8),
        static_cast<uint8_t>(m_key >> 16), static_cast<uint8_t>(m_key >> 24) };
    uint8_t word[4] = {};
    for (std::size_t j = header; j < packet.size(); ++j) {
        std::size_t const k = j - header;
        std::size_t const b = k % 4;
        out[j] = static_cast<uint8_t>(packet[j] ^ m_table.at(k) ^ previous[b]);
        // The chain runs on cipher bytes: the output when encrypting, the input when decrypting.
        word[b] = encrypting ? out[j] : packet[j];
        if (b == 3)
            std::copy(word, word + 4, previous);
    }
    return out;
}

std::vector<uint8_t> ZoneCipher::encrypt(std::span<uint8_t const> packet) const { return apply(packet, true); }

std::vector<uint8_t> ZoneCipher::decrypt(std::span<uint8_t const> packet) const { return apply(packet, false); }

}
