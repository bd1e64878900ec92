// Semantic versions (major.minor.patch, an optional pre-release and optional build metadata) and their order.
#pragma once

#include "base/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::update {

struct SemVer {
    uint64_t major { 0 };
    uint64_t minor { 0 };
    uint64_t patch { 0 };
    /// The dot-separated identifiers after "-"; empty for a release.
    std::vector<std::string> pre_release;
    /// The dot-separated identifiers after "+".
    std::vector<std::string> build;
};

/// Reads a version such as "0.1.5", "0.2.0-beta.2" or "1.0.0+linux.7". Numbers have no leading zeros (except 0
/// itself) and fit in 64 bits; identifiers are non-empty runs of ASCII letters, digits and "-", and numeric
/// pre-release identifiers have no leading zeros either.
base::Result<SemVer, std::string> parse_semver(std::string_view text);

/// "major.minor.patch[-pre][+build]".
std::string to_string(SemVer const& version);

/// Major, minor and patch by number; then a pre-release sorts before its release, pre-release identifiers compare
/// one by one (numeric ones by value and before alphanumeric ones, which compare as ASCII; a shorter list that is
/// a prefix of a longer one first); then build metadata the same way, none before any.
std::strong_ordering operator<=>(SemVer const& a, SemVer const& b);
bool operator==(SemVer const& a, SemVer const& b);

}
