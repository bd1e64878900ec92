// Semantic version text and order. Versions come from signed files, but a broken release must still give a clear
// error, never a crash: every part is checked and numbers are range-checked.
#include "update/semver.h"

#include <fmt/format.h>

namespace quellix::update {

namespace {

// Only ASCII '0' to '9' count as digits, whatever the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view text)
{
    for (char c : text) {
        if (!is_digit(c))
            return false;
    }
    // Empty text is not all digits, so an empty identifier is never taken as numeric and an empty
    // number is refused before conversion.
    return !text.empty();
}

// `what` names the part ("major", "minor" or "patch") in each error message.
base::Result<uint64_t, std::string> parse_number(std::string_view text, std::string_view what)
{
    if (text.empty())
        return base::Unexpected(fmt::format("the {} version number is missing", what));
    if (!all_digits(text))
        return base::Unexpected(fmt::format("the {} version number is not a number", what));
    // "0" passes, but "01" and "00" are refused.
    if (text.size() > 1 && text[0] == '0')
        return base::Unexpected(fmt::format("the {} version number has a leading zero", what));
    uint64_t value = 0;
    for (char c : text) {
        auto const digit = static_cast<uint64_t>(c - '0');
        // value * 10 + digit fits in 64 bits exactly when value <= (UINT64_MAX - digit) / 10. At
        // the last digit of "18446744073709551616", value is 1844674407370955161 and the limit for
        // digit 6 is 1844674407370955160, so the text is refused; with a final 5 the limit is
        // 1844674407370955161 and UINT64_MAX is accepted.
        if (value > (UINT64_MAX - digit) / 10)
            return base::Unexpected(fmt::format("the {} version number is too large", what));
        value = value * 10 + digit;
    }
    return value;
}

// Splits at each '.' and checks each piece. `pre_release` picks the wording of the errors and adds
// the leading-zero rule.
base::Result<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, bool pre_release)
{
    std::string_view const what = pre_release ? "pre-release" : "build metadata";
    std::vector<std::string> identifiers;
    while (true) {
        auto const dot = text.find('.');
        // With no dot left, substr(0, npos) takes the rest, which makes this the last identifier.
        auto const identifier = text.substr(0, dot);
        // Catches "1.0.0-", "1.0.0-a..b" and a trailing dot alike.
        if (identifier.empty())
            return base::Unexpected(fmt::format("the {} has an empty identifier", what));
        for (char c : identifier) {
            if (!is_identifier_char(c))
                return base::Unexpected(fmt::format("the {} holds a character other than letters, digits and -", what));
        }
        // Only numeric pre-release identifiers are checked, so build metadata may hold "007" and
        // "rc01" is fine anywhere.
        if (pre_release && identifier.size() > 1 && identifier[0] == '0' && all_digits(identifier))
            return base::Unexpected(fmt::format("a numeric pre-release identifier has a leading zero"));
        identifiers.emplace_back(identifier);
        if (dot == std::string_view::npos)
            return identifiers;
        // Skips the dot itself. A text ending in '.' leaves an empty rest, which the next pass
        // refuses.
        text.remove_prefix(dot + 1);
    }
}

/// Digit strings by value without converting them, so identifiers of any length compare.
std::strong_ordering compare_digits(std::string_view a, std::string_view b)
{
    // Keeps one digit of an all-zero string, so "000" becomes "0" rather than empty.
    auto const strip = [](std::string_view text) {
        while (text.size() > 1 && text[0] == '0')
            text.remove_prefix(1);
        return text;
    };
    auto const value_a = strip(a);
    auto const value_b = strip(b);
    // With leading zeros gone, a longer digit string is the larger value: "007" against "10"
    // compares "7" with "10" and is less.
    if (auto const by_length = value_a.size() <=> value_b.size(); by_length != 0)
        return by_length;
    if (auto const by_digits = value_a <=> value_b; by_digits != 0)
        return by_digits;
    // Equal values written with different leading zeros (allowed in build metadata) still need an order.
    return a.size() <=> b.size();
}

// Identifiers compare pairwise until one differs; only then does the list length decide.
std::strong_ordering compare_identifiers(std::vector<std::string> const& a, std::vector<std::string> const& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool const numeric_a = all_digits(a[i]);
        bool const numeric_b = all_digits(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        // Numeric identifiers sort before alphanumeric ones, so "1" < "alpha".
        if (numeric_a && numeric_b)
            order = compare_digits(a[i], b[i]);
        else if (numeric_a != numeric_b)
            order = numeric_a ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = a[i].compare(b[i]) <=> 0;
        if (order != 0)
            return order;
    }
    // A list that is a prefix of the other sorts first: ["alpha"] < ["alpha", "1"], and no build
    // metadata sorts before any.
    return a.size() <=> b.size();
}

/// Version texts go into error messages; a long one is cut so that a broken file cannot flood the log.
std::string quoted(std::string_view text)
{
    // The cut keeps the first 64 characters and marks the cut with "..." inside the quotes.
    constexpr std::size_t SHOWN = 64;
    if (text.size() <= SHOWN)
        return fmt::format("\"{}\"", text);
    return fmt::format("\"{}...\"", text.substr(0, SHOWN));
}

}

base::Result<SemVer, std::string> parse_semver(std::string_view text)
{
    // Every error gets the quoted text in front of the reason from the helpers.
    auto const fail = [&](std::string const& why) {
        return base::Unexpected(fmt::format("{} is not a semantic version: {}", quoted(text), why));
    };
    std::string_view rest = text;
    SemVer version;

    // '+' is split off first because build identifiers may hold '-'. Then the first '-' of what
    // remains starts the pre-release, so "1.0.0-rc-1+linux-x" gives pre-release ["rc-1"] and build
    // ["linux-x"].
    auto const plus = rest.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(rest.substr(plus + 1), false);
        if (!build)
            return fail(build.error());
        version.build = std::move(*build);
        rest = rest.substr(0, plus);
    }
    auto const dash = rest.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(rest.substr(dash + 1), true);
        if (!pre)
            return fail(pre.error());
        version.pre_release = std::move(*pre);
        rest = rest.substr(0, dash);
    }

    std::string_view const names[] = { "major", "minor", "patch" };
    uint64_t* const fields[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        auto const dot = i < 2 ? rest.find('.') : std::string_view::npos;
        if (i < 2 && dot == std::string_view::npos)
            return fail(fmt::format("the {} version number is missing", names[i + 1]));
        auto number = parse_number(rest.substr(0, dot), names[i]);
        if (!number)
            return fail(number.error());
        *fields[i] = *number;
        if (dot != std::string_view::npos)
            rest.remove_prefix(dot + 1);
    }
    return version;
}

std::string to_string(SemVer const& version)
{
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    if (!version.pre_release.empty())
        text += "-" + fmt::format("{}", fmt::join(version.pre_release, "."));
    if (!version.build.empty())
        text += "+" + fmt::format("{}", fmt::join(version.build, "."));
    return text;
}

std::strong_ordering operator<=>(SemVer const& a, SemVer const& b)
{
    if (auto const order = a.major <=> b.major; order != 0)
        return order;
    if (auto const order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto const order = a.patch <=> b.patch; order != 0)
        return order;
    // A release sorts after every pre-release of it.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto const order = compare_identifiers(a.pre_release, b.pre_release); order != 0)
        return order;
    // Build metadata decides only when everything before it is equal, so the ordering stays total
    // and consistent with == below.
    return compare_identifiers(a.build, b.build);
}

// Equality goes through the ordering, so build metadata counts: "1.0.0+7" and "1.0.0+007" are not
// equal.
bool operator==(SemVer const& a, SemVer const& b) { return (a <=> b) == 0; }

}
