// Comparing a test's text output with a file kept beside the tests, line by line, so that a failure shows the
// first line that differs. Run with QUELLIX_UPDATE_GOLDEN=1 to write the file anew from the output.
#pragma once

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

namespace quellix::test {

inline void check_golden_file(std::filesystem::path const& path, std::string const& text)
{
    char const* update = std::getenv("QUELLIX_UPDATE_GOLDEN");
    if (update != nullptr && std::string_view(update) == "1") {
        write_text_file(path, text);
        GTEST_SKIP() << "wrote " << path;
    }
    std::string const expected = read_text_file(path);
    ASSERT_FALSE(expected.empty()) << path << " is missing; write it with QUELLIX_UPDATE_GOLDEN=1";
    if (text == expected)
        return;
    std::istringstream got(text);
    std::istringstream want(expected);
    std::string got_line;
    std::string want_line;
    for (int line = 1;; ++line) {
        bool const more_got = static_cast<bool>(std::getline(got, got_line));
        bool const more_want = static_cast<bool>(std::getline(want, want_line));
        if (!more_got && !more_want)
            break;
        if (got_line != want_line || more_got != more_want) {
            FAIL() << path.filename().string() << " differs at line " << line
                   << "\n  expected: " << (more_want ? want_line : "<end>")
                   << "\n  actual:   " << (more_got ? got_line : "<end>");
        }
    }
    FAIL() << path.filename().string() << " differs";
}

}
