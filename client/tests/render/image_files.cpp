// Test encoders through stb_image_write, and the hand-written BMP files.
#include "render/image_files.h"

#include "base/env.h"

#include <filesystem>
#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace quellix::test {

namespace {

// The write callback stb hands each piece of output to; `context` is the vector passed with the
// call, and pieces are appended in the order they come.
void append(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    auto const* first = static_cast<uint8_t const*>(data);
    bytes->insert(bytes->end(), first, first + size);
}

// Writes the value low byte first at a fixed offset; the vector must already hold `at + 4` bytes,
// since indexing does not grow it.
void put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Fills a 14-byte file header plus a 40-byte info header, with pixels starting right after them at
// offset 54. Compression and the fields from 38 on stay zero; for a 2x1 32-bit image, data is 8
// bytes and the recorded file size is 62.
std::vector<uint8_t> bmp_headers(int32_t width, int32_t height, uint16_t bits, uint32_t data_bytes)
{
    std::vector<uint8_t> bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, 54 + data_bytes);
    put32(bytes, 10, 54);
    put32(bytes, 14, 40);
    put32(bytes, 18, static_cast<uint32_t>(width));
    put32(bytes, 22, static_cast<uint32_t>(height));
    put16(bytes, 26, 1);
    put16(bytes, 28, bits);
    put32(bytes, 34, data_bytes);
    return bytes;
}

}

std::vector<uint8_t> encode_png(render::RgbaImage const& image)
{
    std::vector<uint8_t> bytes;
    stbi_write_png_to_func(append, &bytes, static_cast<int>(image.width), static_cast<int>(image.height), 4,
        image.pixels.data(), static_cast<int>(image.width * 4));
    return bytes;
}

std::vector<uint8_t> encode_jpeg(render::RgbaImage const& image)
{
    std::vector<uint8_t> bytes;
    stbi_write_jpg_to_func(
        append, &bytes, static_cast<int>(image.width), static_cast<int>(image.height), 4, image.pixels.data(), 95);
    return bytes;
}

std::vector<uint8_t> encode_bmp(render::RgbaImage const& image)
{
    uint32_t const data_bytes = image.width * image.height * 4;
    auto bytes = bmp_headers(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), 32, data_bytes);
    // A positive height marks rows as stored bottom-up, so rows are written from last to first,
    // each texel reordered from RGBA to BGRA.
    for (uint32_t row = image.height; row-- > 0;) {
        for (uint32_t x = 0; x < image.width; ++x) {
            auto const texel = image.texel(x, row);
            bytes.insert(bytes.end(), { texel[2], texel[1], texel[0], texel[3] });
        }
    }
    return bytes;
}

// Only the headers: 8 bits per pixel, no palette and no pixel bytes, with a file size of exactly
// 54.
std::vector<uint8_t> bmp_header_only(int32_t width, int32_t height) { return bmp_headers(width, height, 8, 0); }

void save_screenshot(render::RgbaImage const& image, std::string_view name)
{
    auto const folder = base::env_var("QUELLIX_TEST_SCREENSHOTS");
    // An unset or empty variable turns screenshots off for the run.
    if (!folder || folder->empty())
        return;
    std::filesystem::create_directories(*folder);
    auto const bytes = encode_png(image);
    auto const path = std::filesystem::path(*folder) / (std::string(name) + ".png");
    // If the file cannot be opened, the screenshot is skipped without reporting anything.
    if (auto* file = std::fopen(path.string().c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

}
