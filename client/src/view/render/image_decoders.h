// The PNG and JPEG decoders behind decode_image, each wrapping its library's error handling: the declared size
// has been checked against the limits by the caller, and each checks it again from its library's reading.
#pragma once

#include "render/image_decode.h"

namespace quellix::render::detail {

Result<RgbaImage, ImageError> decode_png(std::span<uint8_t const> bytes, ImageLimits limits);
Result<RgbaImage, ImageError> decode_jpeg(std::span<uint8_t const> bytes, ImageLimits limits);

/// The size a JPEG's frame header declares, read by libjpeg without decoding any image data.
std::optional<ImageSize> jpeg_header_size(std::span<uint8_t const> bytes);

/// How a library's decoding ended.
enum class Outcome : uint8_t {
    Decoded,
    /// The library reported an error.
    Damaged,
    /// The size lies outside the limits, or decoding it needs more memory than the library may take.
    SizeRefused,
    /// The file is too short for the image data its size needs.
    TooShort,
    /// A kind of the format the client does not read.
    Unsupported,
};

/// The error of a decoding that did not end in Decoded: `size` is what the header declared (a width of 0 when
/// it was not read), `detail` the library's message or what is unsupported.
ImageError decoding_error(Outcome outcome, ImageFormat format, ImageSize size, std::string detail);

inline ImageError damaged_image(ImageFormat format, std::optional<ImageSize> declared, std::string detail)
{
    return { ImageError::Kind::Damaged, format, declared, std::move(detail) };
}

}
