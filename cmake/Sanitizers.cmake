# Sanitizer flags apply to every target when the matching option is on.
if(QUELLIX_SANITIZE AND QUELLIX_SANITIZE_THREAD)
    message(FATAL_ERROR "QUELLIX_SANITIZE and QUELLIX_SANITIZE_THREAD cannot be combined")
endif()

if(QUELLIX_FUZZ AND (QUELLIX_SANITIZE OR QUELLIX_SANITIZE_THREAD))
    message(FATAL_ERROR "QUELLIX_FUZZ brings its own sanitizers and cannot be combined with another")
endif()

# Every library is instrumented for libFuzzer's coverage guidance; only the fuzz programs link its driver.
if(QUELLIX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QUELLIX_FUZZ needs clang (clang++-16 with libclang-rt-16-dev)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(QUELLIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(QUELLIX_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
