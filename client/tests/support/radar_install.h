// Brings a radar cache to a layout's pictures the program's way: the frame's update asks the builder for them,
// and the frames after it put them in place once they are built.
#pragma once

#include "hud/radar_pictures.h"

#include <chrono>
#include <memory>
#include <thread>

namespace quellix::test {

/// Calls update_radar, as one frame after another does, until the cache holds the layout's pictures; false when
/// they are not in place within `limit`.
inline bool install_radar_when_built(hud::RadarCache& cache, hud::RadarPictureBuilder& builder,
    session::RadarLayout const& layout, std::shared_ptr<map::TileGrid const> const& tiles,
    persistence::GameSettings const& settings, render::TextureMaker& textures,
    std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        hud::update_radar(cache, builder, layout, tiles, settings, textures);
        if (cache.valid && cache.generation == layout.generation && cache.key == layout.key)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}
