// Semantic version text and order.
#include "update/semver.h"

#include <gtest/gtest.h>

namespace quellix::update {
namespace {

// Each case is parsed into numbers and identifiers, then printed back. The printed text must match
// the input character for character.
TEST(SemVer, ReadsVersionsWithPreReleaseAndBuildParts)
{
    struct Case {
        char const* text;
        uint64_t major, minor, patch;
        // Identifiers are kept as text, which is how build "007" keeps its leading zeros.
        std::vector<std::string> pre_release, build;
    };
    Case const cases[] = {
        { "0.1.5", 0, 1, 5, {}, {} },
        { "0.2.0-beta", 0, 2, 0, { "beta" }, {} },
        { "1.0.0-rc.1+linux.007", 1, 0, 0, { "rc", "1" }, { "linux", "007" } },
        { "2.3.4+build-5", 2, 3, 4, {}, { "build-5" } },
        { "1.2.3-x-y.0", 1, 2, 3, { "x-y", "0" }, {} },
        { "18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {} },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto const version = parse_semver(test.text);
        ASSERT_TRUE(version.has_value()) << version.error();
        EXPECT_EQ(version->major, test.major);
        EXPECT_EQ(version->minor, test.minor);
        EXPECT_EQ(version->patch, test.patch);
        EXPECT_EQ(version->pre_release, test.pre_release);
        EXPECT_EQ(version->build, test.build);
        // Printing reproduces the input exactly, so no identifier is normalised. For example,
        // "007" in build metadata stays "007", while a numeric pre-release "01" is refused below.
        EXPECT_EQ(to_string(*version), test.text);
    }
}

// Each message quotes the whole text and then names the first part that failed, in the exact
// wording checked here.
TEST(SemVer, RefusesTextThatIsNotAVersion)
{
    struct Case {
        char const* text;
        char const* error;
    };
    Case const cases[] = {
        { "", "\"\" is not a semantic version: the minor version number is missing" },
        { "1.2", "\"1.2\" is not a semantic version: the patch version number is missing" },
        { "1.2.3.4", "\"1.2.3.4\" is not a semantic version: the patch version number is not a number" },
        { "01.2.3", "\"01.2.3\" is not a semantic version: the major version number has a leading zero" },
        { "v1.2.3", "\"v1.2.3\" is not a semantic version: the major version number is not a number" },
        { " 1.2.3", "\" 1.2.3\" is not a semantic version: the major version number is not a number" },
        { "1.2.3-", "\"1.2.3-\" is not a semantic version: the pre-release has an empty identifier" },
        { "1.2.3-a..b", "\"1.2.3-a..b\" is not a semantic version: the pre-release has an empty identifier" },
        { "1.2.3-01", "\"1.2.3-01\" is not a semantic version: a numeric pre-release identifier has a leading zero" },
        { "1.2.3+a_b",
            "\"1.2.3+a_b\" is not a semantic version: the build metadata holds a character other than letters, "
            "digits and -" },
        { "18446744073709551616.0.0",
            "\"18446744073709551616.0.0\" is not a semantic version: the major version number is too large" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto const version = parse_semver(test.text);
        ASSERT_FALSE(version.has_value());
        EXPECT_EQ(version.error(), test.error);
    }
    // A long text is cut in the message, so that a broken file cannot flood the log.
    auto const long_error = parse_semver(std::string(10'000, '9')).error();
    EXPECT_LT(long_error.size(), 200u);
}

// Adjacent pairs in the list pin each rule. Numbers compare first. A pre-release sorts below its
// release. Numeric identifiers compare by value (beta.2 < beta.11) and sort below alphanumeric
// ones (alpha.1 < alpha.beta). A shorter identifier list sorts first (alpha < alpha.1). Build
// metadata also takes part in the order: none sorts below any, build.2 < build.10, and build.10 <
// build.a.
TEST(SemVer, OrdersByNumbersThenPreReleaseThenBuild)
{
    // Each version sorts strictly before the next.
    char const* const ascending[] = {
        "0.1.5",
        "0.1.6-alpha",
        "0.1.6-alpha.1",
        "0.1.6-alpha.beta",
        "0.1.6-beta",
        "0.1.6-beta.2",
        "0.1.6-beta.11",
        "0.1.6-rc.1",
        "0.1.6",
        "0.1.6+build.1",
        "0.1.6+build.2",
        "0.1.6+build.10",
        "0.1.6+build.a",
        "0.1.10",
        "0.2.0-beta",
        "0.2.0",
        "1.0.0",
        "18446744073709551615.0.0",
    };
    // Writing the bound as i + 1 < size avoids unsigned wrap-around. Only neighbours are compared,
    // and the order of the whole list rests on those steps.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto const lower = parse_semver(ascending[i]).value();
        auto const higher = parse_semver(ascending[i + 1]).value();
        EXPECT_TRUE(lower < higher);
        EXPECT_TRUE(higher > lower);
        EXPECT_FALSE(lower == higher);
    }
    EXPECT_TRUE(parse_semver("0.1.5").value() == parse_semver("0.1.5").value());
    // Numeric identifiers of any length compare by value.
    EXPECT_TRUE(
        parse_semver("1.0.0-99999999999999999999").value() < parse_semver("1.0.0-100000000000000000000").value());
}

}
}
