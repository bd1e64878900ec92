// Update statuses as short texts, for tests to compare sequences of them.
#pragma once

#include "update/update_check.h"

#include <string>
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

}
