// Counting replacements of the global operator new and delete. They allocate with malloc and free with free,
// as the library's own do, so the sanitizers still see every block.
#include "support/allocation_counter.h"

#include <cstdlib>
#include <malloc.h>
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

bool AllocationCounter::counting() { return t_active != nullptr; }

void AllocationCounter::note(std::size_t size, std::size_t block_bytes)
{
    for (auto* counter = t_active; counter != nullptr; counter = counter->m_outer) {
        counter->m_bytes += size;
        ++counter->m_allocations;
        counter->m_held_bytes += static_cast<std::ptrdiff_t>(block_bytes);
    }
}

void AllocationCounter::note_free(std::size_t block_bytes)
{
    for (auto* counter = t_active; counter != nullptr; counter = counter->m_outer)
        counter->m_held_bytes -= static_cast<std::ptrdiff_t>(block_bytes);
}

}

namespace {

// Both ends size a block as the allocator does (malloc_usable_size), so that what a delete takes off is exactly
// what its new put on, whatever size the delete is told.
void* counted_allocation(std::size_t size) noexcept
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr && quellix::test::AllocationCounter::counting())
        quellix::test::AllocationCounter::note(size, malloc_usable_size(block));
    return block;
}

void counted_free(void* block) noexcept
{
    if (block != nullptr && quellix::test::AllocationCounter::counting())
        quellix::test::AllocationCounter::note_free(malloc_usable_size(block));
    std::free(block);
}

void* throwing_allocation(std::size_t size)
{
    if (void* block = counted_allocation(size))
        return block;
    throw std::bad_alloc();
}

}

void* operator new(std::size_t size) { return throwing_allocation(size); }
void* operator new[](std::size_t size) { return throwing_allocation(size); }
void operator delete(void* block) noexcept { counted_free(block); }
void operator delete[](void* block) noexcept { counted_free(block); }
void operator delete(void* block, std::size_t) noexcept { counted_free(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_free(block); }
// The nothrow forms too (the standard library's temporary buffers use them), so that every block this file's
// deletes free came from malloc here.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return counted_allocation(size); }
void operator delete(void* block, std::nothrow_t const&) noexcept { counted_free(block); }
void operator delete[](void* block, std::nothrow_t const&) noexcept { counted_free(block); }
