// A zone's level file on the tileset's path: whatever picture it starts with is decoded within the tileset's
// limits, or the built-in tileset is used; either way 190 tile images are cut from it, and the decoding holds no
// more than the picture memory cap.
#include "render/map_tiles.h"
#include "support/fuzz_target.h"
#include "support/heap_peak.h"

namespace quellix::fuzz {

QUELLIX_FUZZ_TARGET(tileset)
{
    HeapPeak const heap;
    {
        auto const tileset = render::decode_tileset(input);
        FUZZ_CHECK(render::ZONE_TILESET_LIMITS.allow({ tileset.width, tileset.height }));
        FUZZ_CHECK(tileset.pixels.size() == std::size_t { tileset.width } * tileset.height * 4);
        auto const layers = render::tileset_layers(tileset);
        FUZZ_CHECK(layers.size()
            == std::size_t { render::TILE_IMAGE_COUNT } * render::TILE_SIDE_PIXELS * render::TILE_SIDE_PIXELS * 4);
    }
    FUZZ_CHECK(heap.peak_bytes() <= render::MAX_PICTURE_DECODING_BYTES);
}

}
