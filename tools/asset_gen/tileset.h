// The default tileset: 190 tiles of 16 x 16 in 19 columns and 10 rows; tile number k is at index k - 1.
#pragma once

#include "image.h"

namespace quellix::asset_gen {

constexpr int TILE = 16;
constexpr int TILESET_COLUMNS = 19;
constexpr int TILESET_ROWS = 10;

/// Wall tiles 1 to 160 come in ten families of sixteen: tile 16 f + m + 1 is family f with the joins of
/// mask m (bit 0 up, 1 right, 2 down, 3 left), so neighbouring tiles that join meet without a seam.
constexpr int WALL_FAMILIES = 10;

SheetImage paint_tileset();

}
