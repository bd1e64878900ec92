// Format recognition, header sizes and the two decoders.
#include "render/image_decode.h"

#include "base/arith.h"

#include <SDL.h>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <memory>

// stb_image is built here with only the formats the client reads, its functions private to this file, and a
// dimension cap of its own as a second guard behind the header checks.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wduplicated-branches"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace quellix::render {

namespace {

constexpr std::array<uint8_t, 8> PNG_SIGNATURE { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

bool starts_with(std::span<uint8_t const> bytes, std::span<uint8_t const> prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool starts_with(std::span<uint8_t const> bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

uint32_t le32(std::span<uint8_t const> bytes, std::size_t at)
{
    return uint32_t { bytes[at] } | uint32_t { bytes[at + 1] } << 8 | uint32_t { bytes[at + 2] } << 16
        | uint32_t { bytes[at + 3] } << 24;
}

uint16_t le16(std::span<uint8_t const> bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The BMP file header (14 bytes) and the size fields of its info header. Attacker-controlled: every field;
// each read is checked against the bytes present, and the height's sign (top-down rows) is folded.
std::optional<ImageSize> bmp_size(std::span<uint8_t const> bytes)
{
    if (bytes.size() < 26)
        return std::nullopt;
    uint32_t const info_size = le32(bytes, 14);
    if (info_size == 12) {
        uint16_t const width = le16(bytes, 18);
        uint16_t const height = le16(bytes, 20);
        if (width == 0 || height == 0)
            return std::nullopt;
        return ImageSize { width, height };
    }
    auto const width = static_cast<int32_t>(le32(bytes, 18));
    auto const height = static_cast<int32_t>(le32(bytes, 22));
    if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min())
        return std::nullopt;
    return ImageSize { static_cast<uint32_t>(width), static_cast<uint32_t>(height < 0 ? -height : height) };
}

uint32_t be32(std::span<uint8_t const> bytes, std::size_t at)
{
    return uint32_t { bytes[at] } << 24 | uint32_t { bytes[at + 1] } << 16 | uint32_t { bytes[at + 2] } << 8
        | uint32_t { bytes[at + 3] };
}

// The PNG signature, then the IHDR chunk: its length, its type, then width and height. Attacker-controlled:
// both sizes; the chunk must be the first and its fields within the bytes present.
std::optional<ImageSize> png_size(std::span<uint8_t const> bytes)
{
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    uint32_t const width = be32(bytes, 16);
    uint32_t const height = be32(bytes, 20);
    if (width == 0 || height == 0 || width > 0x7FFF'FFFFu || height > 0x7FFF'FFFFu)
        return std::nullopt;
    return ImageSize { width, height };
}

// JPEG headers through stb_image's own header reader, which reads no pixel data and stays within the
// given bytes.
std::optional<ImageSize> jpeg_size(std::span<uint8_t const> bytes)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels) == 0)
        return std::nullopt;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return ImageSize { static_cast<uint32_t>(width), static_cast<uint32_t>(height) };
}

ImageError damaged(ImageFormat format, std::optional<ImageSize> declared, std::string detail)
{
    return { ImageError::Kind::Damaged, format, declared, std::move(detail) };
}

Result<RgbaImage, ImageError> decode_bmp(std::span<uint8_t const> bytes, ImageSize declared)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Unexpected(damaged(ImageFormat::Bmp, declared, "file too long"));
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (source == nullptr)
        return Unexpected(damaged(ImageFormat::Bmp, declared, SDL_GetError()));
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> loaded(SDL_LoadBMP_RW(source, 1), SDL_FreeSurface);
    if (!loaded)
        return Unexpected(damaged(ImageFormat::Bmp, declared, SDL_GetError()));
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> rgba(
        SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0), SDL_FreeSurface);
    if (!rgba)
        return Unexpected(damaged(ImageFormat::Bmp, declared, SDL_GetError()));
    if (rgba->w <= 0 || rgba->h <= 0)
        return Unexpected(damaged(ImageFormat::Bmp, declared, "empty image"));
    RgbaImage image { static_cast<uint32_t>(rgba->w), static_cast<uint32_t>(rgba->h), {} };
    std::size_t const row_bytes = std::size_t { image.width } * 4;
    image.pixels.resize(row_bytes * image.height);
    if (SDL_LockSurface(rgba.get()) != 0)
        return Unexpected(damaged(ImageFormat::Bmp, declared, SDL_GetError()));
    auto const* source_pixels = static_cast<uint8_t const*>(rgba->pixels);
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(image.pixels.data() + y * row_bytes,
            source_pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->pitch), row_bytes);
    SDL_UnlockSurface(rgba.get());
    return image;
}

Result<RgbaImage, ImageError> decode_stb(std::span<uint8_t const> bytes, ImageFormat format, ImageSize declared)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4),
        stbi_image_free);
    if (!pixels)
        return Unexpected(damaged(format, declared, stbi_failure_reason()));
    if (width <= 0 || height <= 0)
        return Unexpected(damaged(format, declared, "empty image"));
    RgbaImage image { static_cast<uint32_t>(width), static_cast<uint32_t>(height), {} };
    image.pixels.assign(pixels.get(), pixels.get() + std::size_t { image.width } * image.height * 4);
    return image;
}

}

ImageFormat sniff_image_format(std::span<uint8_t const> bytes)
{
    if (starts_with(bytes, PNG_SIGNATURE))
        return ImageFormat::Png;
    if (starts_with(bytes, "BM"))
        return ImageFormat::Bmp;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageFormat::Jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
        return ImageFormat::Gif;
    bool const webp = bytes.size() >= 12 && starts_with(bytes, "RIFF") && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
    std::array<uint8_t, 4> const icon { 0, 0, 1, 0 };
    std::array<uint8_t, 4> const tiff_little { 'I', 'I', '*', 0 };
    std::array<uint8_t, 4> const tiff_big { 'M', 'M', 0, '*' };
    if (webp || starts_with(bytes, tiff_little) || starts_with(bytes, tiff_big) || starts_with(bytes, icon)
        || starts_with(bytes, "qoif") || starts_with(bytes, "8BPS"))
        return ImageFormat::OtherImage;
    return ImageFormat::NotImage;
}

std::optional<ImageSize> declared_image_size(std::span<uint8_t const> bytes, ImageFormat format)
{
    switch (format) {
    case ImageFormat::Bmp:
        return bmp_size(bytes);
    case ImageFormat::Png:
        return png_size(bytes);
    case ImageFormat::Jpeg:
        return jpeg_size(bytes);
    default:
        return std::nullopt;
    }
}

std::string to_string(ImageError const& error)
{
    switch (error.kind) {
    case ImageError::Kind::UnsupportedFormat:
        return "unsupported image format";
    case ImageError::Kind::SizeRefused:
        if (error.declared)
            return fmt::format("image of {} x {} refused", error.declared->width, error.declared->height);
        return "image size refused";
    case ImageError::Kind::Damaged:
        break;
    }
    return fmt::format("damaged image: {}", error.detail);
}

void release_decoder_thread_state() { SDL_TLSCleanup(); }

Result<RgbaImage, ImageError> decode_image(std::span<uint8_t const> bytes, ImageLimits limits)
{
    auto const format = sniff_image_format(bytes);
    if (format != ImageFormat::Bmp && format != ImageFormat::Png && format != ImageFormat::Jpeg)
        return Unexpected(ImageError { ImageError::Kind::UnsupportedFormat, format, std::nullopt, {} });
    auto const declared = declared_image_size(bytes, format);
    if (!declared)
        return Unexpected(damaged(format, std::nullopt, "unreadable header"));
    if (!limits.allow(*declared))
        return Unexpected(ImageError { ImageError::Kind::SizeRefused, format, declared, {} });
    auto decoded = format == ImageFormat::Bmp ? decode_bmp(bytes, *declared) : decode_stb(bytes, format, *declared);
    if (!decoded)
        return decoded;
    // A decoder that disagrees with the header it was checked by is not trusted either.
    ImageSize const size { decoded->width, decoded->height };
    if (!limits.allow(size))
        return Unexpected(ImageError { ImageError::Kind::SizeRefused, format, size, {} });
    return decoded;
}

}
