// PNG through libpng: its size limits and chunk memory cap set, every ancillary chunk but transparency skipped
// unread, and the image data's length checked against the size before the pixel buffer is made.
#include "render/image_decoders.h"

#include <array>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <vector>

namespace quellix::render::detail {

namespace {

// The most a deflate stream expands: a 258-byte match coded in two bits.
constexpr uint64_t DEFLATE_MAX_RATIO = 1032;
// Ancillary chunks libpng may keep in memory at once (none are kept: all but tRNS are skipped).
constexpr png_uint_32 PNG_CHUNK_CACHE_MAX = 16;

uint32_t be32(std::span<uint8_t const> bytes, std::size_t at)
{
    return uint32_t { bytes[at] } << 24 | uint32_t { bytes[at + 1] } << 16 | uint32_t { bytes[at + 2] } << 8
        | uint32_t { bytes[at + 3] };
}

// The bytes of image data the file carries: the lengths of its IDAT chunks, each counted only as far as the
// file holds it. Attacker-controlled: every chunk length; the walk moves forward by at least 12 bytes a chunk,
// so it ends within the file.
uint64_t idat_bytes_present(std::span<uint8_t const> bytes)
{
    uint64_t total = 0;
    std::size_t at = 8;
    while (at + 8 <= bytes.size()) {
        uint64_t const length = be32(bytes, at);
        bool const idat = std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0;
        if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0)
            break;
        uint64_t const available = bytes.size() - (at + 8);
        if (idat)
            total += length < available ? length : available;
        if (length + 4 >= available)
            break;
        at += static_cast<std::size_t>(length) + 12;
    }
    return total;
}

// The bytes the inflated image data must have: each row of each interlace pass is a filter byte and its texels.
uint64_t raw_image_bytes(png_uint_32 width, png_uint_32 height, int bit_depth, int color_type, int interlace)
{
    uint64_t channels = 1;
    switch (color_type) {
    case PNG_COLOR_TYPE_RGB:
        channels = 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        channels = 4;
        break;
    default:
        break;
    }
    uint64_t const bits_per_texel = channels * static_cast<uint64_t>(bit_depth);
    auto const pass_bytes = [&](uint64_t pass_width, uint64_t pass_height) -> uint64_t {
        if (pass_width == 0 || pass_height == 0)
            return 0;
        return pass_height * (1 + (pass_width * bits_per_texel + 7) / 8);
    };
    if (interlace == PNG_INTERLACE_NONE)
        return pass_bytes(width, height);
    // Adam7: the first column and row of each pass and its steps.
    struct Pass {
        uint64_t x0, y0, dx, dy;
    };
    constexpr std::array<Pass, 7> PASSES { { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
        { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } } };
    uint64_t total = 0;
    for (auto const& pass : PASSES) {
        uint64_t const pass_width = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        uint64_t const pass_height = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        total += pass_bytes(pass_width, pass_height);
    }
    return total;
}

// What a decoding reads and makes; it lives outside the function that libpng's errors jump back to, so that the
// jump leaves no object of ours half-made.
struct PngRun {
    std::span<uint8_t const> bytes;
    std::size_t offset { 0 };
    ImageLimits limits;
    ImageSize size;
    RgbaImage image;
    std::vector<png_bytep> rows;
    std::array<char, 128> message {};
};

void read_bytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
    if (length > run->bytes.size() - run->offset)
        png_error(png, "file ends early");
    std::memcpy(out, run->bytes.data() + run->offset, length);
    run->offset += length;
}

[[noreturn]] void fail(png_structp png, png_const_charp message)
{
    auto* run = static_cast<PngRun*>(png_get_error_ptr(png));
    std::strncpy(run->message.data(), message, run->message.size() - 1);
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) { }

// Everything that may end in libpng's error jump. Only trivially destructible locals live here, and none is read
// after the jump.
Outcome run_png(png_structp png, png_infop info, PngRun& run)
{
    if (setjmp(png_jmpbuf(png)))
        return Outcome::Damaged;
    png_read_info(png, info);
    run.size = { png_get_image_width(png, info), png_get_image_height(png, info) };
    if (!run.limits.allow(run.size))
        return Outcome::SizeRefused;
    int const bit_depth = png_get_bit_depth(png, info);
    int const color_type = png_get_color_type(png, info);
    if (raw_image_bytes(run.size.width, run.size.height, bit_depth, color_type, png_get_interlace_type(png, info))
        > DEFLATE_MAX_RATIO * idat_bytes_present(run.bytes))
        return Outcome::TooShort;

    // Any form to 8-bit RGBA: palettes and low bit depths expanded, transparency to alpha, 16 bits cut to 8,
    // grey to RGB, and an opaque alpha added where there is none. No gamma or colour-space correction: the
    // texels are drawn as stored, as the colour key needs.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t { run.size.width } * 4 || png_get_bit_depth(png, info) != 8)
        png_error(png, "unexpected row layout");

    run.image = { run.size.width, run.size.height, {} };
    run.image.pixels.resize(std::size_t { run.size.width } * run.size.height * 4);
    run.rows.resize(run.size.height);
    for (std::size_t y = 0; y < run.size.height; ++y)
        run.rows[y] = run.image.pixels.data() + y * std::size_t { run.size.width } * 4;
    png_read_image(png, run.rows.data());
    // What follows the image data (trailing chunks, the end chunk) is not needed and not read.
    return Outcome::Decoded;
}

class PngReader {
public:
    PngReader(PngRun& run)
        : m_png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &run, fail, ignore_warning))
    {
        if (m_png != nullptr)
            m_info = png_create_info_struct(m_png);
    }
    ~PngReader() { png_destroy_read_struct(&m_png, m_info != nullptr ? &m_info : nullptr, nullptr); }
    PngReader(PngReader const&) = delete;
    PngReader& operator=(PngReader const&) = delete;

    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png { nullptr };
    png_infop m_info { nullptr };
};

}

Result<RgbaImage, ImageError> decode_png(std::span<uint8_t const> bytes, ImageLimits limits)
{
    PngRun run { bytes, 0, limits, {}, {}, {}, {} };
    PngReader reader(run);
    if (reader.png() == nullptr || reader.info() == nullptr)
        return Unexpected(damaged_image(ImageFormat::Png, std::nullopt, "out of memory"));
    png_set_read_fn(reader.png(), &run, read_bytes);
    // Second guards behind the header check: libpng refuses a larger size itself, and caps what it allocates
    // for a chunk (text, profiles and unknown chunks are skipped unread, never held).
    png_set_user_limits(reader.png(), limits.max_width, limits.max_height);
    png_set_chunk_cache_max(reader.png(), PNG_CHUNK_CACHE_MAX);
    png_set_chunk_malloc_max(reader.png(), PNG_CHUNK_MEMORY_BYTES);
    png_set_keep_unknown_chunks(reader.png(), PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

    auto const outcome = run_png(reader.png(), reader.info(), run);
    if (outcome == Outcome::Decoded)
        return std::move(run.image);
    return Unexpected(decoding_error(outcome, ImageFormat::Png, run.size, run.message.data()));
}

}
