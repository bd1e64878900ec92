# Helpers that give every library and test program of the project the same settings.

# The client's tiers, lowest first: client/src/<tier>/<folder>/. Each tier's folder is an include root, so that a
# header is included as "<folder>/<file>.h" whichever tier holds it; the tests mirror the tree under client/tests.
set(QUELLIX_TIERS foundation arena net game session view app)
set(QUELLIX_CLIENT_INCLUDE_ROOTS)
set(QUELLIX_TEST_INCLUDE_ROOTS ${PROJECT_SOURCE_DIR}/client/tests)
foreach(tier IN LISTS QUELLIX_TIERS)
    list(APPEND QUELLIX_CLIENT_INCLUDE_ROOTS ${PROJECT_SOURCE_DIR}/client/src/${tier})
    list(APPEND QUELLIX_TEST_INCLUDE_ROOTS ${PROJECT_SOURCE_DIR}/client/tests/${tier})
endforeach()

# What the reach check's programs and libraries are compiled with in the tests' build (see quellix_library).
if(QUELLIX_SANITIZE_THREAD)
    set(QUELLIX_REACH_NO_INLINE "")
else()
    set(QUELLIX_REACH_NO_INLINE $<$<CONFIG:Check>:-fno-inline>)
endif()

# quellix_library(<name> SOURCES ... [DEPS ...]): a static library whose headers are included as
# "<folder>/<file>.h" relative to its tier's folder. A library whose sources are all headers is an interface
# library; listing its headers keeps it a target of the build, as every library's name is.
function(quellix_library name)
    # RUN_UNDER: a command the test program runs under (its arguments follow it), such as an X server of its own.
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;RUN_UNDER" ${ARGN})
    set(compiled ${ARG_SOURCES})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(NOT compiled)
        add_library(${name} INTERFACE ${ARG_SOURCES})
        target_include_directories(${name} INTERFACE ${QUELLIX_CLIENT_INCLUDE_ROOTS})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${QUELLIX_CLIENT_INCLUDE_ROOTS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    quellix_set_warnings(${name})
    # A section per function and per variable, so that a program linked with quellix_program_links keeps only what
    # it reaches, and tools/reach.py can tell which of the client's functions no program of the project reaches. The
    # tests' build compiles the libraries with -fno-inline beside its light optimisation: nothing is inlined, so a
    # program keeps every inline function it calls too (-O0 does the same but compiles about a tenth slower under the
    # sanitizers). The ThreadSanitizer build, which the check does not read, inlines as usual.
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections ${QUELLIX_REACH_NO_INLINE})
    if(QUELLIX_UNITY_BUILD)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUELLIX_UNITY_BATCH})
    endif()
endfunction()

# quellix_program_links(<target>): a program of the project (the client, the launcher, the tools) keeps only the
# sections it reaches, so its symbol table names exactly the client functions it can call (tools/reach.py); in the
# tests' build its own sources inline nothing either, so that they call every client function they use.
function(quellix_program_links target)
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
    target_compile_options(${target} PRIVATE ${QUELLIX_REACH_NO_INLINE})
endfunction()

# quellix_test_program(<name> SOURCES ... [DEPS ...]): one GoogleTest program, run whole as one test. Its cases run
# in one process, as a developer runs the program: a process per case would spend most of the test time starting
# sanitized processes. --gtest_brief keeps the output of a failed run to the failures.
function(quellix_test_program name)
    # RUN_UNDER: a command the test program runs under (its arguments follow it), such as an X server of its own.
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;RUN_UNDER" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${QUELLIX_TEST_INCLUDE_ROOTS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    quellix_set_test_warnings(${name})
    if(QUELLIX_UNITY_BUILD)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUELLIX_UNITY_BATCH})
    endif()
    add_test(NAME ${name} COMMAND ${ARG_RUN_UNDER} $<TARGET_FILE:${name}> --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
