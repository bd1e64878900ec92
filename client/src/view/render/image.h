// A decoded image in memory: 8-bit RGBA texels, rows top to bottom.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quellix::render {

struct RgbaImage {
    uint32_t width { 0 };
    uint32_t height { 0 };
    /// width x height x 4 bytes, red first.
    std::vector<uint8_t> pixels;

    static RgbaImage filled(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba)
    {
        RgbaImage image { width, height, {} };
        image.pixels.reserve(std::size_t { width } * height * 4);
        for (std::size_t i = 0; i < std::size_t { width } * height; ++i)
            image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
        return image;
    }

    std::array<uint8_t, 4> texel(uint32_t x, uint32_t y) const
    {
        auto const at = (std::size_t { y } * width + x) * 4;
        return { pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3] };
    }
};

/// A texture made from an image away from the frame's thread (TextureUploader), not yet behind a sprite id.
class UploadedTexture {
public:
    virtual ~UploadedTexture() = default;
};

/// Makes textures from images on a thread of its own: an upload may wait for the GPU to copy a large picture, which
/// the frame's thread must not. Safe to call from any thread.
class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    /// A texture holding `image` (in the form TextureMaker::make_texture gives it), or none when it could not be made.
    virtual std::shared_ptr<UploadedTexture> upload(RgbaImage const& image) = 0;
};

/// Registers images as sprite textures, in the sRGB form of 8-bit RGBA when the surface is sRGB. The render
/// state's GPU side implements it; tests register into a bare sprite renderer.
class TextureMaker {
public:
    virtual ~TextureMaker() = default;
    /// The uploader whose textures install_uploaded takes, for making them on another thread; none where the maker
    /// has none (its textures are then made on the frame's thread by the calls below).
    virtual std::shared_ptr<TextureUploader> uploader() = 0;
    /// Puts a texture from uploader() behind `id`, keeping the id, or behind a new id when `id` is NO_TEXTURE;
    /// returns the id, or NO_TEXTURE when it could not (nothing changed then; always so for a maker without an
    /// uploader).
    virtual uint32_t install_uploaded(uint32_t id, std::shared_ptr<UploadedTexture> texture) = 0;
    /// The new texture's sprite id (nearest sampling only), or NO_TEXTURE when it could not be made.
    virtual uint32_t make_texture(RgbaImage const& image) = 0;
    /// The same with a linear-sampler descriptor too when `linear` (sprite sheets, which the bilinear setting
    /// may smooth).
    virtual uint32_t make_sheet_texture(RgbaImage const& image, bool linear) = 0;
    /// Points an id handed out before at a texture of `image`, keeping the id; false when it could not.
    virtual bool replace_texture_image(uint32_t id, RgbaImage const& image) = 0;
    virtual void release_texture(uint32_t id) = 0;
};

}
