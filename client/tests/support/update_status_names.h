// Update statuses as short texts, for tests to compare sequences of them.
#pragma once

#include "update/update_check.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quellix::test {

/// "UpToDate", "Downloading 0.1.6 40", "Ready 0.1.6", "Failed", "BelowMinimum" or "Checking".
inline std::string status_name(update::UpdateStatus const& status)
{
    using namespace update::update_status;
    if (auto const* downloading = std::get_if<Downloading>(&status))
        return "Downloading " + downloading->version + " " + std::to_string(downloading->percent);
    if (auto const* ready = std::get_if<Ready>(&status))
        return "Ready " + ready->version;
    if (std::holds_alternative<UpToDate>(status))
        return "UpToDate";
    if (std::holds_alternative<Failed>(status))
        return "Failed";
    if (std::holds_alternative<BelowMinimum>(status))
        return "BelowMinimum";
    return "Checking";
}

/// Polls the check as the sign-in screen does, frame after frame, until what it shows changes from `shown` (the
/// latest status's name) or it is found below the minimum version; false when nothing changed within `limit`.
inline bool poll_until_status_changes(
    update::UpdateCheck& check, std::string const& shown, std::chrono::milliseconds limit = std::chrono::minutes(1))
{
    bool const below_minimum = check.below_minimum();
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        check.poll();
        if (status_name(check.latest()) != shown || check.below_minimum() != below_minimum)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}
