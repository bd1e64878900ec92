// Shared colour choices: the weapon levels' hues and the fire ramp of explosions and exhaust.
#pragma once

#include "image.h"

namespace quellix::asset_gen {

/// Hue of weapon level 0 to 3 (bullets, bombs, mines, shrapnel, trails).
Color level_color(int level);
/// Fire from embers (0) through red, orange and yellow to white heat (1).
Color fire_ramp(float heat);
/// Electric light from deep blue (0) to white (1).
Color ice_ramp(float heat);

}
