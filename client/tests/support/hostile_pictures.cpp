// The hostile pictures, from the formats' own layouts.
#include "support/hostile_pictures.h"

#include "support/wire_bytes.h"

#include <zlib.h>

namespace quellix::test {

namespace {

void put_be32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A JPEG marker segment: the marker, its big-endian length (counting itself) and its body.
void jpeg_segment(std::vector<uint8_t>& bytes, uint8_t marker, std::vector<uint8_t> const& body)
{
    bytes.push_back(0xFF);
    bytes.push_back(marker);
    auto const length = static_cast<uint16_t>(body.size() + 2);
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), body.begin(), body.end());
}

std::vector<uint8_t> grey_frame(uint16_t width, uint16_t height)
{
    return { 8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(width), 1, 1, 0x11, 0 };
}

std::vector<uint8_t> zlib_of_zeros(std::size_t count)
{
    std::vector<uint8_t> const zeros(count, 0);
    uLongf length = compressBound(static_cast<uLong>(zeros.size()));
    std::vector<uint8_t> packed(length);
    compress2(packed.data(), &length, zeros.data(), static_cast<uLong>(zeros.size()), Z_BEST_COMPRESSION);
    packed.resize(length);
    return packed;
}

}

std::vector<uint8_t> png_chunk(std::string_view type, std::span<uint8_t const> data)
{
    std::vector<uint8_t> bytes;
    put_be32(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    uLong crc = crc32(0, bytes.data() + 4, static_cast<uInt>(bytes.size() - 4));
    put_be32(bytes, static_cast<uint32_t>(crc));
    return bytes;
}

std::vector<uint8_t> png_signature_and_header(
    uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type, uint8_t interlace)
{
    std::vector<uint8_t> bytes { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    std::vector<uint8_t> header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), { bit_depth, color_type, 0, 0, interlace });
    auto const chunk = png_chunk("IHDR", header);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}

std::vector<uint8_t> jpeg_with_overfull_huffman_table(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> bytes { 0xFF, 0xD8 };
    jpeg_segment(bytes, 0xC0, grey_frame(width, height));
    // Table class 0, id 0, then sixteen counts of 32 codes each: 512 codes, twice what a table holds, and none
    // of the symbol bytes they promise.
    std::vector<uint8_t> table { 0x00 };
    table.insert(table.end(), 16, 32);
    jpeg_segment(bytes, 0xC4, table);
    return bytes;
}

std::vector<uint8_t> png_with_huge_data_chunk()
{
    auto bytes = png_signature_and_header(16, 16);
    put_be32(bytes, 0x6000'0000);
    bytes.insert(bytes.end(), { 'I', 'D', 'A', 'T' });
    auto const data = zlib_of_zeros(16 * (1 + 16 * 4));
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.resize(145, 0);
    return bytes;
}

std::vector<uint8_t> png_declaring_4096_square()
{
    auto bytes = png_signature_and_header(4096, 4096);
    // The first sixteen rows of zeros and their filter bytes: a correct start of the image data.
    auto const data = zlib_of_zeros(16 * (1 + 4096 * 4));
    auto const chunk = png_chunk("IDAT", data);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    auto const end = png_chunk("IEND", {});
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

std::vector<uint8_t> jpeg_with_little_data(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> bytes { 0xFF, 0xD8 };
    std::vector<uint8_t> quantisation { 0x00 };
    quantisation.insert(quantisation.end(), 64, 1);
    jpeg_segment(bytes, 0xDB, quantisation);
    jpeg_segment(bytes, 0xC0, grey_frame(width, height));
    // One code of one bit in each table: DC category 0 and the AC end-of-block, so every block is two bits.
    std::vector<uint8_t> dc { 0x00, 1 };
    dc.insert(dc.end(), 15, 0);
    dc.push_back(0x00);
    jpeg_segment(bytes, 0xC4, dc);
    std::vector<uint8_t> ac { 0x10, 1 };
    ac.insert(ac.end(), 15, 0);
    ac.push_back(0x00);
    jpeg_segment(bytes, 0xC4, ac);
    jpeg_segment(bytes, 0xDA, { 1, 1, 0x00, 0, 63, 0 });
    bytes.insert(bytes.end(), 16, 0x00);
    bytes.insert(bytes.end(), { 0xFF, 0xD9 });
    return bytes;
}

std::vector<uint8_t> bmp_declaring_without_data(int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes { 'B', 'M' };
    append_u32(bytes, 54);
    append_u32(bytes, 0);
    append_u32(bytes, 54);
    append_u32(bytes, 40);
    append_u32(bytes, static_cast<uint32_t>(width));
    append_u32(bytes, static_cast<uint32_t>(height));
    append_u16(bytes, 1);
    append_u16(bytes, 32);
    append_u32(bytes, 0);
    append_u32(bytes, 0);
    append_u32(bytes, 2835);
    append_u32(bytes, 2835);
    append_u32(bytes, 0);
    append_u32(bytes, 0);
    return bytes;
}

std::vector<uint8_t> level_file_starting_with(std::vector<uint8_t> picture)
{
    // Tile records: x (12 bits), y (12 bits) and the tile number, little-endian in 32 bits.
    for (uint32_t i = 0; i < 8; ++i)
        append_u32(picture, (i * 3) | (i * 5) << 12 | (1 + i) << 24);
    return picture;
}

}
