// Test encoders through stb_image_write, libpng and libjpeg, and the hand-written BMP files.
#include "render/image_files.h"

#include "base/env.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <jpeglib.h>
#include <png.h>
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

// Write callback for stb_image_write: context is the destination vector passed as the user
// pointer, and each chunk is appended in order.
void append(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    auto const* first = static_cast<uint8_t const*>(data);
    bytes->insert(bytes->end(), first, first + size);
}

// Little-endian, as BMP headers are: 54 becomes the bytes 54, 0, 0, 0.
void put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Little-endian 16-bit store for the BMP plane and bit-count fields.
void put16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The encoders stop the test program on a library error: the images they are given are always valid.
[[noreturn]] void png_write_failed(png_structp, png_const_charp message)
{
    std::fprintf(stderr, "test PNG encoder: %s\n", message);
    // libpng's error callback must not return to the library, so the test program stops here.
    std::abort();
}

// libpng write callback; png_set_write_fn stores the destination vector as the io pointer that is
// read back here.
void png_append(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void png_flush_nothing(png_structp) { }

// Installed as libjpeg's error_exit, which must not return; the library's message is printed first
// so the failure is visible.
[[noreturn]] void jpeg_write_failed(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "test JPEG encoder: %s\n", message);
    std::abort();
}

// A 54-byte file header plus 40-byte info header: file size at 2, texel data offset at 10, info
// header size at 14, width at 18, height at 22, planes at 26, bits per texel at 28 and data size
// at 34; compression and the remaining fields stay zero.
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
    // Four channels with a stride of width * 4, matching RgbaImage's tightly packed rows.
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

std::vector<uint8_t> encode_png_form(render::RgbaImage const& image, PngForm form)
{
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_write_failed, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, png_append, png_flush_nothing);
    std::vector<std::vector<uint8_t>> rows(image.height);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    switch (form) {
    // Each distinct texel gets the next palette index in first-seen order, found by linear search,
    // with its alpha kept for tRNS.
    case PngForm::Palette: {
        std::vector<std::array<uint8_t, 4>> colours;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                auto const texel = image.texel(x, y);
                auto found = std::find(colours.begin(), colours.end(), texel);
                if (found == colours.end())
                    found = colours.insert(colours.end(), texel);
                rows[y].push_back(static_cast<uint8_t>(found - colours.begin()));
            }
        }
        for (auto const& colour : colours) {
            palette.push_back({ colour[0], colour[1], colour[2] });
            alphas.push_back(colour[3]);
        }
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (std::any_of(alphas.begin(), alphas.end(), [](png_byte alpha) { return alpha != 255; }))
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        break;
    }
    case PngForm::Grey16:
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x)
                rows[y].insert(rows[y].end(), 2, image.texel(x, y)[0]);
        }
        png_set_IHDR(png, info, image.width, image.height, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        break;
    case PngForm::InterlacedRgb:
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                auto const texel = image.texel(x, y);
                // Only red, green and blue are copied; alpha is dropped because the colour type is
                // RGB.
                rows[y].insert(rows[y].end(), texel.begin(), texel.begin() + 3);
            }
        }
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        break;
    }
    // Built after the switch, so the pointers refer to rows that no longer grow.
    std::vector<png_bytep> row_pointers;
    for (auto& row : rows)
        row_pointers.push_back(row.data());
    png_write_info(png, info);
    png_write_image(png, row_pointers.data());
    // png_write_end finishes the stream after all rows; only then does the vector hold a complete
    // file.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::vector<uint8_t> encode_jpeg_with(render::RgbaImage const& image, bool progressive, bool full_chroma)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = jpeg_write_failed;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = image.width;
    info.image_height = image.height;
    // JCS_EXT_RGBA lets libjpeg-turbo read the RGBA rows directly and ignore alpha.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it is called.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // The defaults sample component 0 at 2 x 2 (4:2:0); setting it to 1 x 1 gives 4:4:4, with
    // every component at full resolution.
    if (full_chroma)
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are fed one at a time from the packed pixels; next_scanline advances with each
        // write.
        auto* row = const_cast<uint8_t*>(image.pixels.data()) + std::size_t { info.next_scanline } * image.width * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated the buffer, so it is copied out and released with free.
    std::vector<uint8_t> bytes(buffer, buffer + length);
    std::free(buffer);
    return bytes;
}

std::vector<uint8_t> encode_bmp(render::RgbaImage const& image)
{
    uint32_t const data_bytes = image.width * image.height * 4;
    auto bytes = bmp_headers(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), 32, data_bytes);
    // Rows run from the last to the first, as a BMP with a positive height stores them, and each
    // texel is written as blue, green, red, alpha.
    for (uint32_t row = image.height; row-- > 0;) {
        for (uint32_t x = 0; x < image.width; ++x) {
            auto const texel = image.texel(x, row);
            bytes.insert(bytes.end(), { texel[2], texel[1], texel[0], texel[3] });
        }
    }
    return bytes;
}

// Eight bits a texel with no palette and a data size of 0: only the headers, declaring a size the
// bytes do not hold.
std::vector<uint8_t> bmp_header_only(int32_t width, int32_t height) { return bmp_headers(width, height, 8, 0); }

void save_screenshot(render::RgbaImage const& image, std::string_view name)
{
    auto const folder = base::env_var("QUELLIX_TEST_SCREENSHOTS");
    // Screenshots are written only when the variable is set and non-empty; otherwise the call does
    // nothing.
    if (!folder || folder->empty())
        return;
    std::filesystem::create_directories(*folder);
    auto const bytes = encode_png(image);
    auto const path = std::filesystem::path(*folder) / (std::string(name) + ".png");
    // If the file cannot be opened, nothing is written and no error is reported.
    if (auto* file = std::fopen(path.string().c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

}
