// What a sprite renderer hands the GPU for a frame, by texture: the instances its upload writes.
#pragma once

#include "render/sprite_renderer.h"

#include <cstdint>
#include <map>
#include <vector>

namespace quellix::render {

/// Uploads everything pushed this frame, which empties the frame as a drawn one does, and gives each texture's
/// instances as its draws have them, in order; the coverage sprites are left out.
inline std::map<uint32_t, std::vector<SpriteInstance>> upload_by_texture(SpriteRenderer& renderer, double now_ms = 0.0)
{
    std::vector<SpriteInstance> buffer(renderer.capacity());
    std::vector<SpriteDraw> draws;
    renderer.build_upload(buffer, draws, now_ms);
    std::map<uint32_t, std::vector<SpriteInstance>> batches;
    for (auto const& draw : draws) {
        if (draw.coverage)
            continue;
        auto const first = buffer.begin() + draw.first_instance;
        auto& batch = batches[draw.texture_id];
        batch.insert(batch.end(), first, first + draw.instance_count);
    }
    return batches;
}

}
