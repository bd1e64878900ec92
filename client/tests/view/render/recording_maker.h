// A texture maker without a GPU: it registers textures with a bare sprite renderer and remembers the images it
// was given, the ids it replaced and those it released; and the sprites a frame pushed, read back.
#pragma once

#include "render/image.h"
#include "render/sprite_renderer.h"

#include <cstdint>
#include <map>
#include <vector>

namespace quellix::test {

class RecordingMaker final : public render::TextureMaker {
public:
    explicit RecordingMaker(render::SpriteRenderer& sprites)
        : m_sprites(sprites)
    {
    }
    uint32_t make_texture(render::RgbaImage const& image) override { return make_sheet_texture(image, false); }
    uint32_t make_sheet_texture(render::RgbaImage const& image, bool linear) override
    {
        images.push_back(image);
        uint32_t const id = m_sprites.register_texture(image.width, image.height, linear);
        by_id[id] = image;
        return id;
    }
    bool replace_texture_image(uint32_t id, render::RgbaImage const& image) override
    {
        replaced.push_back(id);
        by_id[id] = image;
        return m_sprites.replace_texture(id, image.width, image.height);
    }
    void release_texture(uint32_t id) override
    {
        released.push_back(id);
        by_id.erase(id);
        m_sprites.release_texture(id);
    }
    /// Makes every texture on the calling thread: no uploader, so nothing of one to install.
    std::shared_ptr<render::TextureUploader> uploader() override { return nullptr; }
    uint32_t install_uploaded(uint32_t, std::shared_ptr<render::UploadedTexture>) override
    {
        return render::NO_TEXTURE;
    }

    std::vector<render::RgbaImage> images;
    /// The image each live id shows now.
    std::map<uint32_t, render::RgbaImage> by_id;
    std::vector<uint32_t> replaced;
    std::vector<uint32_t> released;

private:
    render::SpriteRenderer& m_sprites;
};

/// A sprite as pushed, in the camera's clip space (interface units when the camera is the identity at scale 1).
struct DrawnSprite {
    uint32_t texture;
    float x;
    float y;
    float width;
    float height;
    float u;
    float v;
    float alpha;
    float z;
};

/// Everything pushed since the last upload, by texture id then in push order; the renderer is left empty.
inline std::vector<DrawnSprite> drawn_sprites(render::SpriteRenderer& sprites)
{
    std::vector<render::SpriteInstance> buffer(sprites.capacity());
    std::vector<render::SpriteDraw> draws;
    sprites.build_upload(buffer, draws, 0.0);
    std::vector<DrawnSprite> result;
    for (auto const& draw : draws) {
        for (uint32_t i = 0; i < draw.instance_count; ++i) {
            auto const& s = buffer[draw.first_instance + i];
            result.push_back({ draw.texture_id, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0, s.u0, s.v0, s.alpha, s.z });
        }
    }
    return result;
}

}
