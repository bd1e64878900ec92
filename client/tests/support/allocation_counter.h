// Counts the bytes that operator new hands out on the current thread while a counter lives, to bound what a
// decoder allocates. Linking allocation_counter.cpp into a test program replaces the global operator new and
// delete of that program with counting ones.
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

    /// Called by the replaced operator new.
    static void note(std::size_t size);

private:
    std::size_t m_bytes { 0 };
    std::size_t m_allocations { 0 };
    AllocationCounter* m_outer { nullptr };
};

}
