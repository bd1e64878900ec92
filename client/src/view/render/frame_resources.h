// FrameResources: what drawing code asks of the GPU side besides drawing, the second of the renderer's two
// doors (the first is the RenderFrame that drawing fills). Textures are made from pictures, replaced and given
// back (TextureMaker), and an installed map's tiles are uploaded. The Vulkan render state implements it; tests
// give a fake that only counts.
#pragma once

#include "map/map.h"
#include "render/image.h"

#include <cstdint>
#include <span>

namespace quellix::render {

class FrameResources : public TextureMaker {
public:
    /// Installs a map: its tileset from the level file (or the default), its tiles, and the door sheet cut from
    /// the tileset; the world camera goes to (0, 0).
    virtual void install_map(map::Map const& map, std::span<uint8_t const> level_file) = 0;
};

}
