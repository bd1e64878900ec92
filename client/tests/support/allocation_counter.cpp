// Counting replacements of the global operator new and delete. They allocate with malloc and free with free,
// as the library's own do, so the sanitizers still see every block.
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace quellix::test {

namespace {

constinit thread_local AllocationCounter* t_active = nullptr;

}

AllocationCounter::AllocationCounter()
    : m_outer(t_active)
{
    t_active = this;
}

AllocationCounter::~AllocationCounter() { t_active = m_outer; }

void AllocationCounter::note(std::size_t size)
{
    for (auto* counter = t_active; counter != nullptr; counter = counter->m_outer) {
        counter->m_bytes += size;
        ++counter->m_allocations;
    }
}

}

namespace {

void* counted_allocation(std::size_t size)
{
    quellix::test::AllocationCounter::note(size);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

}

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
// The nothrow forms too (the standard library's temporary buffers use them), so that every block this file's
// deletes free came from malloc here.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    quellix::test::AllocationCounter::note(size);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::nothrow_t const& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block, std::nothrow_t const&) noexcept { std::free(block); }
void operator delete[](void* block, std::nothrow_t const&) noexcept { std::free(block); }
