// The most heap memory a piece of work held at once, as the sanitizer's allocator sees it: every block of the
// process, those of C libraries included. Only the AddressSanitizer builds (the fuzz build and the test build)
// count; elsewhere the peak reads 0.
#pragma once

#include <cstddef>

namespace quellix::fuzz {

class HeapPeak {
public:
    /// Starts counting from the heap's present size; one counter at a time.
    HeapPeak();
    ~HeapPeak();
    HeapPeak(HeapPeak const&) = delete;
    HeapPeak& operator=(HeapPeak const&) = delete;

    /// The most bytes held above the starting point since the counter was made.
    std::size_t peak_bytes() const;
    /// The bytes held above the starting point now; below 0 when more was freed than made since.
    std::ptrdiff_t held_bytes() const;

    /// Whether this build counts at all.
    static bool counts();
};

}
