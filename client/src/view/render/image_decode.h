// Image files turned into RGBA images: BMP through SDL's bitmap loader (which reads the run-length encoded
// 8-bit form), PNG through libpng and JPEG through libjpeg-turbo, each with its limits set. Every image that comes
// from outside (a zone's tileset or lvz image, a player's custom graphic or banner) is hostile: its declared size
// is read from the file's header and checked against the caller's limits before anything is decoded, and a PNG,
// JPEG or uncompressed bitmap too short to hold the image data its size needs is refused before any pixel buffer
// is made (a run-length encoded bitmap may be short: its runs can leave texels out).
//
// What one decoding may hold at once: the RGBA result (at most 64 MiB, OUTSIDE_IMAGE_LIMITS) and the decoder's
// own memory: SDL's surface of the bitmap (at most as large as the result), libpng's rows, inflater and chunk
// buffers (PNG_CHUNK_MEMORY_BYTES and a few rows), libjpeg's tables and, for progressive and multi-scan JPEGs,
// its coefficients (JPEG_WORKING_MEMORY_BYTES). So a picture never holds much more than twice the largest
// picture the client accepts: MAX_PICTURE_DECODING_BYTES, which the picture fuzz target checks.
#pragma once

#include "base/result.h"
#include "render/image.h"

#include <cstddef>
#include <cstdint>
#include <limits>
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

/// The sizes an image may have. A side outside its range, or more texels than `max_texels`, is refused before
/// decoding.
struct ImageLimits {
    uint32_t min_width { 1 };
    uint32_t max_width { 0 };
    uint32_t min_height { 1 };
    uint32_t max_height { 0 };
    /// The most texels (width x height) allowed, for a caller that shares a budget among pictures.
    uint64_t max_texels { std::numeric_limits<uint64_t>::max() };

    static constexpr ImageLimits at_most(uint32_t width, uint32_t height) { return { 1, width, 1, height }; }
    static constexpr ImageLimits exactly(uint32_t width, uint32_t height) { return { width, width, height, height }; }
    /// The same limits with at most `texels` texels.
    constexpr ImageLimits with_max_texels(uint64_t texels) const
    {
        ImageLimits limits = *this;
        limits.max_texels = texels < max_texels ? texels : max_texels;
        return limits;
    }
    constexpr bool allow(ImageSize size) const
    {
        return size.width >= min_width && size.width <= max_width && size.height >= min_height
            && size.height <= max_height && uint64_t { size.width } * size.height <= max_texels;
    }
};

/// The largest image of outside origin that is decoded at all (lvz images, and what has no tighter rule):
/// 64 MiB once decoded.
inline constexpr ImageLimits OUTSIDE_IMAGE_LIMITS = ImageLimits::at_most(4096, 4096);

/// The most libjpeg may allocate for one picture (its tables, row buffers and the coefficients of a progressive
/// or multi-scan file): enough for any progressive 4:2:0 picture within OUTSIDE_IMAGE_LIMITS; a progressive
/// 4:4:4 picture of more than about 11 million texels is refused.
inline constexpr std::size_t JPEG_WORKING_MEMORY_BYTES = std::size_t { 64 } << 20;
/// The most libpng may allocate for one ancillary chunk (it skips all but the transparency chunk).
inline constexpr std::size_t PNG_CHUNK_MEMORY_BYTES = std::size_t { 1 } << 20;
/// The most one decoding of a picture within OUTSIDE_IMAGE_LIMITS holds at once, its result included: the result
/// and a decoder's copy or coefficients (64 MiB each at most), and a few MiB of tables, rows and chunk buffers.
inline constexpr std::size_t MAX_PICTURE_DECODING_BYTES = std::size_t { 136 } << 20;
/// The most scans (start-of-scan markers) a JPEG may have: each can make the decoder walk every coefficient
/// again, and real progressive files have a few dozen at most.
inline constexpr int MAX_JPEG_SCANS = 100;

struct ImageError {
    enum class Kind : uint8_t {
        /// Not a PNG, BMP or JPEG, or a kind of one the client does not read (a CMYK or arithmetic-coded JPEG).
        UnsupportedFormat,
        /// The declared size lies outside the limits, or decoding it would need more memory than the decoder
        /// may take; `declared` holds it.
        SizeRefused,
        /// The header or the image data is damaged.
        Damaged,
    };
    Kind kind { Kind::Damaged };
    ImageFormat format { ImageFormat::NotImage };
    std::optional<ImageSize> declared;
    std::string detail;
};

/// A short text for logs: "unsupported image format", "image of 5000 x 20 refused", "damaged image: ...", with
/// the detail after a colon when there is one.
std::string to_string(ImageError const& error);

/// Frees what decoding left behind on the calling thread (the bitmap loader keeps an error text per thread);
/// called last by a worker thread that decoded images.
void release_decoder_thread_state();

/// Decodes a PNG, BMP or JPEG file whose declared size the limits allow into 8-bit RGBA. The decoded size is
/// checked again, so the result always lies within the limits. Safe to call on several threads at once.
Result<RgbaImage, ImageError> decode_image(std::span<uint8_t const> bytes, ImageLimits limits);

}
