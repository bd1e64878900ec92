// Counts the bytes that operator new hands out on the current thread while a counter lives, to bound what a
// decoder allocates, and the bytes still held of them, to bound what a piece of work keeps. Linking
// allocation_counter.cpp into a test program replaces the global operator new and delete of that program with
// counting ones.
#pragma once

#include <cstddef>

namespace quellix::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(AllocationCounter const&) = delete;
    AllocationCounter& operator=(AllocationCounter const&) = delete;

    /// Bytes requested since the counter was made, freed ones included (an upper bound of the peak).
    std::size_t bytes() const { return m_bytes; }
    std::size_t allocations() const { return m_allocations; }
    /// The bytes of the blocks made on this thread since the counter was made, less those of the blocks freed on
    /// it since, as the allocator sizes them. Blocks made before the counter count when they are freed, so the
    /// figure can be negative.
    std::ptrdiff_t held_bytes() const { return m_held_bytes; }

    /// Whether a counter lives on this thread.
    static bool counting();
    /// Called by the replaced operator new: `size` bytes asked for, a block of `block_bytes` given.
    static void note(std::size_t size, std::size_t block_bytes);
    /// Called by the replaced operator delete.
    static void note_free(std::size_t block_bytes);

private:
    std::size_t m_bytes { 0 };
    std::size_t m_allocations { 0 };
    std::ptrdiff_t m_held_bytes { 0 };
    AllocationCounter* m_outer { nullptr };
};

}
