# quellix_set_warnings(<target>): the warning set every target of the project compiles with.
function(quellix_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wnon-virtual-dtor
        -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough
        -Werror=return-type)
    # GCC 12 at -O2 takes the string of a std::variant alternative, moved through inlined constructors (the zone
    # session's error type), for an uninitialised one: a false positive GCC 13 no longer gives. The tests' build
    # (-Og), which CI compiles, keeps the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Check>>:-Wno-maybe-uninitialized>)
    endif()
    if(QUELLIX_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Test code uses GoogleTest macros that trip the stricter conversion warnings; keep the rest.
function(quellix_set_test_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror=return-type)
    if(QUELLIX_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
