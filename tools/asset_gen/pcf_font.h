// Reader of the X11 PCF bitmap font format (optionally gzip-compressed), for the glyphs of the text fonts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quellix::asset_gen {

struct Glyph {
    int left { 0 }; ///< left side bearing: first ink column relative to the pen
    int ascent { 0 }; ///< rows above the baseline
    int width { 0 }; ///< ink columns
    int height { 0 }; ///< ink rows
    int advance { 0 }; ///< pen advance
    std::vector<bool> ink; ///< width x height, row by row from the top
};

struct PcfFont {
    int ascent { 0 };
    int descent { 0 };
    std::map<std::uint32_t, Glyph> glyphs; ///< by Unicode code point
};

/// Reads a PCF file (gzip-compressed or not). Every offset, count and size in the file is checked against
/// the file's length; a file that breaks a bound gives an error text instead of a font.
std::optional<PcfFont> read_pcf_font(std::filesystem::path const& path, std::string& error);
/// The whole content of a gzip-compressed (or plain) file, at most 64 MiB; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_gzip_file(std::filesystem::path const& path);
/// The same over the file's (uncompressed) bytes.
std::optional<PcfFont> parse_pcf_font(std::vector<std::uint8_t> const& bytes, std::string& error);

}

namespace quellix::asset_gen {

/// The ink of one glyph placed in a cell of `cell_width` x `cell_height`: the font's baseline `baseline`
/// texels below the cell's top, the pen at `pen_x`; `bold` widens every stroke by that many texels to the
/// right. Ink falling outside the cell is dropped. An unknown code point gives an empty cell.
std::vector<bool> glyph_cell(
    PcfFont const& font, std::uint32_t code_point, int cell_width, int cell_height, int pen_x, int baseline, int bold);

}
