// Waits for what another thread does to files: the zone file cache's writer puts the zone's files in place, and
// removes what its quota takes, on a thread of its own, some time after the session asked.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace quellix::test {

/// True once `done` holds; false when it did not within `limit`.
inline bool eventually(std::function<bool()> const& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// True once the file at `path` exists and, when `content` is given, holds it; false when it did not within `limit`.
inline bool file_written(std::filesystem::path const& path, std::optional<std::vector<uint8_t>> const& content = {},
    std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    return eventually(
        [&] {
            std::error_code error;
            if (!std::filesystem::exists(path, error))
                return false;
            if (!content)
                return true;
            std::ifstream file(path, std::ios::binary);
            std::vector<uint8_t> const held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            return held == *content;
        },
        limit);
}

}
