// Input mutations for decoder mutation runs.
#include "support/byte_mutator.h"

#include "base/env.h"
#include "base/parse_int.h"

#include <algorithm>
#include <array>

namespace quellix::test {

uint64_t ByteMutator::next()
{
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1DULL;
}

std::vector<uint8_t> ByteMutator::mutate(std::span<uint8_t const> input)
{
    std::vector<uint8_t> bytes(input.begin(), input.end());
    std::size_t const count = 1 + below(4);
    for (std::size_t i = 0; i < count; ++i)
        mutate_once(bytes);
    return bytes;
}

void ByteMutator::mutate_once(std::vector<uint8_t>& bytes)
{
    // Values that sit on the edges decoders get wrong: zero, one, sign boundaries, all ones, and sizes just
    // past the caps a reader should hold.
    constexpr std::array<uint32_t, 10> WORDS {
        0,
        1,
        0x7F,
        0x80,
        0xFF,
        0x7FFF'FFFF,
        0x8000'0000,
        0xFFFF'FFFF,
        (64u << 20) + 1,
        1024,
    };
    auto const size = bytes.size();
    switch (below(7)) {
    case 0: // flip a bit
        if (size > 0)
            bytes[below(size)] ^= static_cast<uint8_t>(1u << below(8));
        break;
    case 1: // set a byte
        if (size > 0)
            bytes[below(size)] = static_cast<uint8_t>(next());
        break;
    case 2: { // overwrite a little-endian word with a telling value
        if (size < 4)
            break;
        std::size_t const at = below(size - 3);
        uint32_t const word = WORDS[below(WORDS.size())];
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
        break;
    }
    case 3: // cut the end off
        if (size > 0)
            bytes.resize(below(size));
        break;
    case 4: { // insert a few random bytes
        std::size_t const at = size == 0 ? 0 : below(size + 1);
        std::size_t const count = 1 + below(8);
        std::vector<uint8_t> inserted(count);
        for (auto& byte : inserted)
            byte = static_cast<uint8_t>(next());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
        break;
    }
    case 5: { // remove a chunk
        if (size == 0)
            break;
        std::size_t const at = below(size);
        std::size_t const count = 1 + below(std::min<std::size_t>(size - at, 32));
        bytes.erase(
            bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
        break;
    }
    default: { // repeat a chunk
        if (size == 0)
            break;
        std::size_t const at = below(size);
        std::size_t const count = 1 + below(std::min<std::size_t>(size - at, 64));
        std::vector<uint8_t> const chunk(
            bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
        break;
    }
    }
}

std::size_t mutation_iterations(std::size_t fallback)
{
    auto const text = base::env_var("QUELLIX_TEST_MUTATIONS");
    if (!text)
        return fallback;
    auto const parsed = base::parse_decimal<std::size_t>(*text);
    return parsed ? *parsed : fallback;
}

}
