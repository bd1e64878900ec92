// Fixed-seed mutations of valid inputs, for decoder mutation runs: bit flips, byte and word overwrites with
// telling values, cuts, insertions and repeated chunks. The same seed gives the same inputs everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quellix::test {

class ByteMutator {
public:
    explicit ByteMutator(uint64_t seed)
        : m_state(seed | 1)
    {
    }

    /// A copy of `input` changed by one to four mutations.
    std::vector<uint8_t> mutate(std::span<uint8_t const> input);

    /// The next pseudo-random number (xorshift64*), platform-independent.
    uint64_t next();
    /// A number below `bound` (bound > 0).
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    void mutate_once(std::vector<uint8_t>& bytes);

    uint64_t m_state;
};

/// The number of mutation-run iterations: QUELLIX_TEST_MUTATIONS when set to a number, else `fallback`
/// (the short run of the test command).
std::size_t mutation_iterations(std::size_t fallback);

}
