// The peak through the sanitizer allocator's malloc and free hooks.
#include "support/heap_peak.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define QUELLIX_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLIX_HEAP_HOOKS 1
#endif
#endif

#if defined(QUELLIX_HEAP_HOOKS)
// The sanitizer runtime's allocator interface; g++ ships the runtime but not its header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(void const volatile*, std::size_t), void (*free_hook)(void const volatile*));
std::size_t __sanitizer_get_allocated_size(void const volatile* block);
}
#endif

namespace quellix::fuzz {

namespace {

std::atomic<bool> g_counting { false };
std::atomic<int64_t> g_current { 0 };
std::atomic<int64_t> g_peak { 0 };

#if defined(QUELLIX_HEAP_HOOKS)
void on_malloc(void const volatile*, std::size_t size)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    int64_t const now
        = g_current.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) { }
}

void on_free(void const volatile* block)
{
    if (!g_counting.load(std::memory_order_relaxed) || block == nullptr)
        return;
    g_current.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}

bool install_hooks()
{
    static bool const installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    return installed;
}
#else
bool install_hooks() { return false; }
#endif

}

HeapPeak::HeapPeak()
{
    if (!install_hooks())
        return;
    g_current.store(0);
    g_peak.store(0);
    g_counting.store(true);
}

HeapPeak::~HeapPeak() { g_counting.store(false); }

std::size_t HeapPeak::peak_bytes() const { return static_cast<std::size_t>(std::max<int64_t>(g_peak.load(), 0)); }

std::ptrdiff_t HeapPeak::held_bytes() const { return static_cast<std::ptrdiff_t>(g_current.load()); }

bool HeapPeak::counts() { return install_hooks(); }

}
