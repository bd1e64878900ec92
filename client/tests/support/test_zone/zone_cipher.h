// The zone's side of the packet encryption, written from the rules byte by byte and apart from the client's
// code, so that the two can check each other.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quellix::test {

class ZoneCipher {
public:
    /// Encryption off: packets pass unchanged.
    ZoneCipher() = default;
    /// Encryption on with `key` (0 leaves it off).
    explicit ZoneCipher(uint32_t key);

    bool on() const { return m_key != 0; }
    uint32_t key() const { return m_key; }
    /// Byte `index` of the 520-byte key table.
    uint8_t table_byte(std::size_t index) const { return m_table[index]; }

    std::vector<uint8_t> encrypt(std::span<uint8_t const> packet) const;
    std::vector<uint8_t> decrypt(std::span<uint8_t const> packet) const;

private:
    std::vector<uint8_t> apply(std::span<uint8_t const> packet, bool encrypting) const;

    uint32_t m_key { 0 };
    std::array<uint8_t, 520> m_table {};
};

}
