// Format recognition, header sizes, the bitmap decoder and the choice of decoder.
#include "render/image_decode.h"

#include "render/image_decoders.h"

#include <SDL.h>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <memory>

namespace quellix::render {

namespace {

constexpr std::array<uint8_t, 8> PNG_SIGNATURE { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

// Returns false when the input is shorter than the prefix, so short files are never read past
// their end.
bool starts_with(std::span<uint8_t const> bytes, std::span<uint8_t const> prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool starts_with(std::span<uint8_t const> bytes, std::string_view prefix)
{
    // Only the view's characters are compared. No terminator is part of the prefix.
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Little-endian read with no bounds check. Callers first make sure the four bytes exist.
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
    // 26 bytes cover the 14-byte file header, the 4-byte info-header size, and the width and
    // height fields of either header form.
    if (bytes.size() < 26)
        return std::nullopt;
    uint32_t const info_size = le32(bytes, 14);
    // The 12-byte core header stores unsigned 16-bit sizes. Every larger header stores signed
    // 32-bit sizes.
    if (info_size == 12) {
        uint16_t const width = le16(bytes, 18);
        uint16_t const height = le16(bytes, 20);
        if (width == 0 || height == 0)
            return std::nullopt;
        return ImageSize { width, height };
    }
    auto const width = static_cast<int32_t>(le32(bytes, 18));
    auto const height = static_cast<int32_t>(le32(bytes, 22));
    // The minimum is refused because negating it overflows. A height of −64 (rows top-down)
    // becomes 64.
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
    // 24 bytes reach past the IHDR height: an 8-byte signature, a 4-byte length, a 4-byte type,
    // then two 4-byte sizes. The signature itself was already checked by sniff_image_format.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    uint32_t const width = be32(bytes, 16);
    uint32_t const height = be32(bytes, 20);
    // PNG sizes are limited to 2^31−1, so anything larger is an unreadable header.
    if (width == 0 || height == 0 || width > 0x7FFF'FFFFu || height > 0x7FFF'FFFFu)
        return std::nullopt;
    return ImageSize { width, height };
}

// Whether an uncompressed bitmap holds the rows its size needs: each row is padded to four bytes, and the file
// is never shorter than its rows. Run-length encoded bitmaps may leave texels out and are not checked here.
// Attacker-controlled: the header's fields, read within the bytes present.
bool bmp_rows_fit(std::span<uint8_t const> bytes, ImageSize size)
{
    uint32_t bits = 0;
    uint32_t compression = 0;
    if (le32(bytes, 14) == 12) {
        // The core header's bit count is at offset 24, which is inside the 26 bytes bmp_size
        // required.
        bits = le16(bytes, 24);
    } else {
        // The larger header's compression field ends at byte 34, so shorter files count as not
        // fitting.
        if (bytes.size() < 34)
            return false;
        bits = le16(bytes, 28);
        compression = le32(bytes, 30);
    }
    constexpr uint32_t UNCOMPRESSED = 0;
    constexpr uint32_t BIT_FIELDS = 3;
    if (compression != UNCOMPRESSED && compression != BIT_FIELDS)
        return true;
    // Each row is rounded up to whole 32-bit words. For example, 3 pixels at 24 bits give
    // (72+31)/32×4 = 12 bytes. The product is kept in 64 bits so that width × bits × height cannot
    // wrap.
    uint64_t const row_bytes = (uint64_t { size.width } * bits + 31) / 32 * 4;
    return row_bytes * size.height <= bytes.size();
}

Result<RgbaImage, ImageError> decode_bmp(std::span<uint8_t const> bytes, ImageSize declared)
{
    using detail::damaged_image;
    // SDL_RWFromConstMem takes an int length, so longer buffers cannot be passed to it.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Unexpected(damaged_image(ImageFormat::Bmp, declared, "file too long"));
    if (!bmp_rows_fit(bytes, declared))
        return Unexpected(damaged_image(ImageFormat::Bmp, declared, "image data too short for its size"));
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (source == nullptr)
        return Unexpected(damaged_image(ImageFormat::Bmp, declared, SDL_GetError()));
    // Passing 1 makes SDL close the RWops itself, whether loading succeeds or fails.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> loaded(SDL_LoadBMP_RW(source, 1), SDL_FreeSurface);
    if (!loaded)
        return Unexpected(damaged_image(ImageFormat::Bmp, declared, SDL_GetError()));
    if (loaded->w <= 0 || loaded->h <= 0)
        return Unexpected(damaged_image(ImageFormat::Bmp, declared, "empty image"));
    // The loaded surface is copied straight into the result, converted on the way, so that no third copy of the
    // picture is made.
    RgbaImage image { static_cast<uint32_t>(loaded->w), static_cast<uint32_t>(loaded->h), {} };
    // SDL's decoded size must match the header size that the limits were checked against.
    if (image.width != declared.width || image.height != declared.height)
        return Unexpected(damaged_image(ImageFormat::Bmp, declared, "size differs from the header"));
    image.pixels.resize(std::size_t { image.width } * image.height * 4);
    // The target surface writes straight into image.pixels with a pitch of width × 4, in RGBA32
    // byte order (red first in memory).
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> target(
        SDL_CreateRGBSurfaceWithFormatFrom(
            image.pixels.data(), loaded->w, loaded->h, 32, loaded->w * 4, SDL_PIXELFORMAT_RGBA32),
        SDL_FreeSurface);
    // Blend mode none makes the blit copy alpha instead of blending onto the zeroed target.
    if (!target || SDL_SetSurfaceBlendMode(loaded.get(), SDL_BLENDMODE_NONE) != 0
        || SDL_BlitSurface(loaded.get(), nullptr, target.get(), nullptr) != 0)
        return Unexpected(damaged_image(ImageFormat::Bmp, declared, SDL_GetError()));
    return image;
}

}

// Only magic bytes are compared here; nothing beyond them is checked.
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
    // These kinds are recognised only so that an unsupported image reports as OtherImage rather
    // than NotImage. None of them is decoded.
    if (webp || starts_with(bytes, tiff_little) || starts_with(bytes, tiff_big) || starts_with(bytes, icon)
        || starts_with(bytes, "qoif") || starts_with(bytes, "8BPS"))
        return ImageFormat::OtherImage;
    return ImageFormat::NotImage;
}

std::optional<ImageSize> declared_image_size(std::span<uint8_t const> bytes, ImageFormat format)
{
    // Formats without a size reader here give nothing, and decode_image reports that as an
    // unreadable header.
    switch (format) {
    case ImageFormat::Bmp:
        return bmp_size(bytes);
    case ImageFormat::Png:
        return png_size(bytes);
    case ImageFormat::Jpeg:
        return detail::jpeg_header_size(bytes);
    default:
        return std::nullopt;
    }
}

std::string to_string(ImageError const& error)
{
    switch (error.kind) {
    case ImageError::Kind::UnsupportedFormat:
        if (!error.detail.empty())
            return fmt::format("unsupported image format: {}", error.detail);
        return "unsupported image format";
    case ImageError::Kind::SizeRefused:
        if (error.declared && !error.detail.empty())
            return fmt::format(
                "image of {} x {} refused: {}", error.declared->width, error.declared->height, error.detail);
        if (error.declared)
            return fmt::format("image of {} x {} refused", error.declared->width, error.declared->height);
        return "image size refused";
    // A damaged image shares the final message with any kind value this switch does not list.
    case ImageError::Kind::Damaged:
        break;
    }
    return fmt::format("damaged image: {}", error.detail);
}

namespace detail {

ImageError decoding_error(Outcome outcome, ImageFormat format, ImageSize size, std::string detail)
{
    std::optional<ImageSize> declared;
    // A width of 0 means the caller knew no size, so the error carries none.
    if (size.width != 0)
        declared = size;
    switch (outcome) {
    case Outcome::SizeRefused:
        return { ImageError::Kind::SizeRefused, format, declared, std::move(detail) };
    case Outcome::TooShort:
        return damaged_image(format, declared, "image data too short for its size");
    case Outcome::Unsupported:
        return { ImageError::Kind::UnsupportedFormat, format, std::nullopt, std::move(detail) };
    // A Decoded outcome that reaches here is reported as damaged, with the given detail.
    case Outcome::Decoded:
    case Outcome::Damaged:
        break;
    }
    return damaged_image(format, declared, std::move(detail));
}

}

// Frees SDL's thread-local storage, such as the error text, for the calling thread. Worker threads
// call it before they end.
void release_decoder_thread_state() { SDL_TLSCleanup(); }

Result<RgbaImage, ImageError> decode_image(std::span<uint8_t const> bytes, ImageLimits limits)
{
    auto const format = sniff_image_format(bytes);
    // Only BMP, PNG and JPEG are decoded. Every other kind is refused before its header is read.
    if (format != ImageFormat::Bmp && format != ImageFormat::Png && format != ImageFormat::Jpeg)
        return Unexpected(ImageError { ImageError::Kind::UnsupportedFormat, format, std::nullopt, {} });
    auto const declared = declared_image_size(bytes, format);
    if (!declared)
        return Unexpected(detail::damaged_image(format, std::nullopt, "unreadable header"));
    // The header's size is checked before decoding, so a refused picture never gets its pixel
    // buffer allocated.
    if (!limits.allow(*declared))
        return Unexpected(ImageError { ImageError::Kind::SizeRefused, format, declared, {} });
    auto decoded = format == ImageFormat::Bmp ? decode_bmp(bytes, *declared)
        : format == ImageFormat::Png          ? detail::decode_png(bytes, limits)
                                              : detail::decode_jpeg(bytes, limits);
    if (!decoded)
        return decoded;
    // A decoder that disagrees with the header it was checked by is not trusted either.
    ImageSize const size { decoded->width, decoded->height };
    // The decoded size is checked again, since it may differ from the header's.
    if (!limits.allow(size))
        return Unexpected(ImageError { ImageError::Kind::SizeRefused, format, size, {} });
    return decoded;
}

}
