// Image files turned into RGBA images: BMP through SDL's bitmap loader (which reads the run-length encoded
// 8-bit form), PNG and JPEG through stb_image. Every image that comes from outside (a zone's tileset or lvz
// image, a player's custom graphic or banner) is hostile: its declared size is read from the file's header and
// checked against the caller's limits before anything is decoded, so a few bytes can never make the decoder
// allocate more than the limits allow.
#pragma once

#include "base/result.h"
#include "render/image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellix::render {

/// What the bytes are, recognised from their content, never from a file name.
enum class ImageFormat : uint8_t {
    Png,
    Bmp,
    Jpeg,
    Gif,
    /// Some other picture format (WebP, TIFF, icons, ...).
    OtherImage,
    /// Nothing recognised as an image.
    NotImage,
};

ImageFormat sniff_image_format(std::span<uint8_t const> bytes);

struct ImageSize {
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(ImageSize const&) const = default;
};

/// The size the header of a PNG, BMP or JPEG file declares, read without decoding; none when the header is
/// short, malformed or declares an empty or negative size.
std::optional<ImageSize> declared_image_size(std::span<uint8_t const> bytes, ImageFormat format);

/// The sizes an image may have. A side outside its range is refused before decoding.
struct ImageLimits {
    uint32_t min_width { 1 };
    uint32_t max_width { 0 };
    uint32_t min_height { 1 };
    uint32_t max_height { 0 };

    static constexpr ImageLimits at_most(uint32_t width, uint32_t height) { return { 1, width, 1, height }; }
    static constexpr ImageLimits exactly(uint32_t width, uint32_t height) { return { width, width, height, height }; }
    bool allow(ImageSize size) const
    {
        return size.width >= min_width && size.width <= max_width && size.height >= min_height
            && size.height <= max_height;
    }
};

/// The largest image of outside origin that is decoded at all (lvz images, and what has no tighter rule):
/// 64 MiB once decoded.
inline constexpr ImageLimits OUTSIDE_IMAGE_LIMITS = ImageLimits::at_most(4096, 4096);

struct ImageError {
    enum class Kind : uint8_t {
        /// Not a PNG, BMP or JPEG.
        UnsupportedFormat,
        /// The declared size lies outside the limits; `declared` holds it.
        SizeRefused,
        /// The header or the image data is damaged.
        Damaged,
    };
    Kind kind { Kind::Damaged };
    ImageFormat format { ImageFormat::NotImage };
    std::optional<ImageSize> declared;
    std::string detail;
};

/// A short text for logs: "unsupported image format", "image of 5000 x 20 refused", "damaged image: ...".
std::string to_string(ImageError const& error);

/// Frees what decoding left behind on the calling thread (the bitmap loader keeps an error text per thread);
/// called last by a worker thread that decoded images.
void release_decoder_thread_state();

/// Decodes a PNG, BMP or JPEG file whose declared size the limits allow into 8-bit RGBA. The decoded size is
/// checked again, so the result always lies within the limits.
Result<RgbaImage, ImageError> decode_image(std::span<uint8_t const> bytes, ImageLimits limits);

}
