// Picture files shaped to attack a decoder, written byte by byte: a JPEG whose Huffman table claims more codes
// than a table holds, PNGs whose data chunk declares gigabytes or whose header declares 4096 x 4096 with a few
// hundred bytes of data, and a JPEG whose frame declares far more blocks than its data could code. The fuzz
// targets keep them as regression inputs; the decoder's tests read them directly.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quellix::test {

/// A PNG chunk: its length, its type, its data and the CRC over type and data.
std::vector<uint8_t> png_chunk(std::string_view type, std::span<uint8_t const> data);
/// The PNG signature and a header chunk (8-bit RGBA, not interlaced unless asked).
std::vector<uint8_t> png_signature_and_header(
    uint32_t width, uint32_t height, uint8_t bit_depth = 8, uint8_t color_type = 6, uint8_t interlace = 0);

/// 36 bytes: a JPEG start, a frame of `width` x `height` grey texels, and a Huffman table whose sixteen code
/// counts add up to 512 with no codes after them.
std::vector<uint8_t> jpeg_with_overfull_huffman_table(uint16_t width = 16, uint16_t height = 16);

/// 145 bytes: a 16 x 16 PNG whose one data chunk declares 1.5 GiB and holds 104 bytes.
std::vector<uint8_t> png_with_huge_data_chunk();

/// About 300 bytes: a PNG declaring 4096 x 4096 RGBA whose data is the start of a deflate stream of zero rows,
/// then the end chunk.
std::vector<uint8_t> png_declaring_4096_square();

/// A baseline JPEG of `width` x `height` grey texels with valid tables and a scan of a few bytes, ending
/// properly: its frame declares far more blocks than the data could code.
std::vector<uint8_t> jpeg_with_little_data(uint16_t width, uint16_t height);

/// A BMP header declaring `width` x `height` uncompressed 32-bit texels with none present.
std::vector<uint8_t> bmp_declaring_without_data(int32_t width, int32_t height);

/// A level file that begins with `picture` where its tileset bitmap belongs, then a few tile records.
std::vector<uint8_t> level_file_starting_with(std::vector<uint8_t> picture);

}
