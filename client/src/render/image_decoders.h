// The PNG and JPEG decoders behind decode_image, each wrapping its library's error handling: the declared size
// has been checked against the limits by the caller, and each checks it again from its library's reading.
#pragma once

#include "render/image_decode.h"

namespace quellix::render::detail {

Result<RgbaImage, ImageError> decode_png(std::span<uint8_t const> bytes, ImageLimits limits);
Result<RgbaImage, ImageError> decode_jpeg(std::span<uint8_t const> bytes, ImageLimits limits);

/// The size a JPEG's frame header declares, read by libjpeg without decoding any image data.
std::optional<ImageSize> jpeg_header_size(std::span<uint8_t const> bytes);

/// The error records the decoders give.
inline ImageError damaged_image(ImageFormat format, std::optional<ImageSize> declared, std::string detail)
{
    return { ImageError::Kind::Damaged, format, declared, std::move(detail) };
}
inline ImageError refused_image(ImageFormat format, ImageSize declared, std::string detail = {})
{
    return { ImageError::Kind::SizeRefused, format, declared, std::move(detail) };
}
inline ImageError unsupported_image(ImageFormat format, std::string detail)
{
    return { ImageError::Kind::UnsupportedFormat, format, std::nullopt, std::move(detail) };
}

}
