// Equality and the environment-value parsers of GameSettings.
#include "persistence/game_settings.h"

#include "base/env.h"
#include "base/unicode.h"

#include <string>

namespace quellix::persistence {

bool settings_equal(GameSettings const& a, GameSettings const& b)
{
    bool equal = true;
    // Visiting continues to the end, but once one field differs the && skips the remaining
    // comparisons.
    for_each_game_settings_field([&](std::string_view, auto member) { equal = equal && a.*member == b.*member; });
    return equal;
}

namespace {

std::string normalised_switch_text(std::string_view text)
{
    // Trimming and lowercasing let text such as " Smooth " match "smooth".
    return base::ascii_lowercase(base::trim_white_space(text));
}

}

std::optional<RepelBehavior> parse_repel_behavior(std::string_view text)
{
    auto const word = normalised_switch_text(text);
    if (word == "classic")
        return RepelBehavior::Classic;
    if (word == "precise")
        return RepelBehavior::Precise;
    if (word == "smooth")
        return RepelBehavior::Smooth;
    // Any other word, the empty string included, gives none.
    return std::nullopt;
}

std::optional<PositionInterpolation> parse_position_interpolation(std::string_view text)
{
    auto const word = normalised_switch_text(text);
    if (word == "classic")
        return PositionInterpolation::Classic;
    if (word == "predictive")
        return PositionInterpolation::Predictive;
    return std::nullopt;
}

std::optional<PositionInterpolation> position_interpolation_from_environment()
{
    auto const text = base::env_var(POSITION_INTERPOLATION_VARIABLE);
    // An unset variable gives none without parsing.
    return text ? parse_position_interpolation(*text) : std::nullopt;
}

std::optional<RepelBehavior> repel_behavior_from_environment()
{
    auto const text = base::env_var(REPEL_BEHAVIOR_VARIABLE);
    return text ? parse_repel_behavior(*text) : std::nullopt;
}

}
