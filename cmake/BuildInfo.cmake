# Run at build time (cmake -P): writes the build's identity into a source file, touching it only when the
# content changes, so that a new commit relinks the program without rebuilding the rest.
#   SOURCE_DIR  the repository, for the commit hash
#   OUTPUT      the file to write
#   VERSION     the project's version
#   ZONE_HOST, DEV_PASSWORD, AUTH_URL  the configured values

execute_process(
    COMMAND git rev-parse --short=9 HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE git_result)
if(NOT git_result EQUAL 0 OR commit STREQUAL "")
    set(commit "unknown")
endif()

foreach(value IN ITEMS "${ZONE_HOST}" "${DEV_PASSWORD}" "${AUTH_URL}")
    if(value MATCHES "[\"\\\\]")
        message(FATAL_ERROR "build option values must not hold quotes or backslashes: ${value}")
    endif()
endforeach()

set(content "// Generated at build time by cmake/BuildInfo.cmake; do not edit.
#include \"main/build_info.h\"

namespace quellix::main::build_info {

char const* const VERSION = \"${VERSION}\";
char const* const COMMIT = \"${commit}\";
char const* const ZONE_HOST = \"${ZONE_HOST}\";
char const* const DEV_PASSWORD = \"${DEV_PASSWORD}\";
char const* const AUTH_URL = \"${AUTH_URL}\";

}
")

if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old_content)
else()
    set(old_content "")
endif()
if(NOT old_content STREQUAL content)
    file(WRITE "${OUTPUT}" "${content}")
endif()
