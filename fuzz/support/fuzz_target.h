// One fuzz target: a function of one input that must neither crash nor break a bound it checks. Built with clang
// and libFuzzer (QUELLIX_FUZZ) each target is a program of its own with libFuzzer's entry point; in the test
// build every target is compiled into one replay program that runs each target's corpus and regression inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quellix::fuzz {

using FuzzFunction = void (*)(std::span<uint8_t const> input);

/// Entered into the replay program's list of targets by QUELLIX_FUZZ_TARGET.
struct Registration {
    Registration(char const* name, FuzzFunction function);
};

/// Reports a broken bound with the condition's text and ends the process, which the fuzzer keeps as a crash.
[[noreturn]] void check_failed(char const* condition, char const* file, int line);

}

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::quellix::fuzz::check_failed(#condition, __FILE__, __LINE__);                                             \
    } while (false)

#if defined(QUELLIX_LIBFUZZER)
#define QUELLIX_FUZZ_TARGET(name)                                                                                      \
    static void fuzz_one_input(std::span<uint8_t const> input);                                                        \
    extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)                                       \
    {                                                                                                                  \
        fuzz_one_input({ data, size });                                                                                \
        return 0;                                                                                                      \
    }                                                                                                                  \
    static void fuzz_one_input(std::span<uint8_t const> input)
#else
#define QUELLIX_FUZZ_TARGET(name)                                                                                      \
    static void fuzz_one_input(std::span<uint8_t const> input);                                                        \
    static ::quellix::fuzz::Registration const fuzz_registration_##name(#name, fuzz_one_input);                        \
    static void fuzz_one_input(std::span<uint8_t const> input)
#endif
