// Colour ramps.
#include "palette.h"

#include <array>

namespace quellix::asset_gen {

namespace {

Color ramp(std::array<Color, 5> const& stops, float t)
{
    // t becomes 0..4 and i is capped at 3, so t = 1 gives the last stop; t = 0.6 gives 2.4, which
    // mixes stops 2 and 3 at 0.4.
    t = clamp01(t) * 4.0f;
    int i = std::min(static_cast<int>(t), 3);
    return mix(stops[static_cast<std::size_t>(i)], stops[static_cast<std::size_t>(i + 1)], t - static_cast<float>(i));
}

}

Color level_color(int level)
{
    static std::array<Color, 4> const LEVELS { rgb(255, 214, 60), rgb(90, 235, 110), rgb(80, 170, 255),
        rgb(235, 100, 255) };
    // A level outside 0..3 takes the nearest end hue.
    return LEVELS[static_cast<std::size_t>(std::clamp(level, 0, 3))];
}

Color fire_ramp(float heat)
{
    return ramp({ rgb(70, 22, 12), rgb(200, 48, 18), rgb(255, 128, 28), rgb(255, 214, 80), rgb(255, 252, 225) }, heat);
}

Color ice_ramp(float heat)
{
    return ramp({ rgb(14, 26, 90), rgb(30, 80, 210), rgb(70, 160, 255), rgb(160, 220, 255), rgb(240, 250, 255) }, heat);
}

}
