// PCF tables read: accelerators (font ascent and descent), metrics, bitmaps and encodings.
#include "pcf_font.h"

#include <zlib.h>

#include <algorithm>

namespace quellix::asset_gen {

namespace {

// Table types, one bit each, as they appear in the file's table directory.
constexpr std::uint32_t PCF_ACCELERATORS = 1u << 1;
constexpr std::uint32_t PCF_METRICS = 1u << 2;
constexpr std::uint32_t PCF_BITMAPS = 1u << 3;
constexpr std::uint32_t PCF_BDF_ENCODINGS = 1u << 5;
constexpr std::uint32_t PCF_BDF_ACCELERATORS = 1u << 8;
// A bit of a table's format word, not a table type, so having the same value as
// PCF_BDF_ACCELERATORS causes no clash; PCF_BYTE_MSB and PCF_BIT_MSB are format bits too.
constexpr std::uint32_t PCF_COMPRESSED_METRICS = 0x100;
constexpr std::uint32_t PCF_BYTE_MSB = 1u << 2;
constexpr std::uint32_t PCF_BIT_MSB = 1u << 3;
// No glyph of these fonts is anywhere near this large; a bigger count or size means a damaged file.
constexpr std::uint32_t MAX_GLYPHS = 70000;
constexpr int MAX_GLYPH_SIDE = 256;
// The sheets draw Windows-1252 text only: Latin-1 and a few letters up to U+017E. Keeping no other glyph
// bounds the memory a font can make us hold, however many code points its encoding table lists.
constexpr std::uint32_t MAX_CODE_POINT = 0x17F;

// Bounded reads over the whole file: the font is outside input, every read is checked.
class Cursor {
public:
    // The file is borrowed, not copied, so it must outlive the cursor.
    Cursor(std::vector<std::uint8_t> const& bytes, std::size_t offset, bool msb)
        : m_bytes(bytes)
        , m_offset(offset)
        , m_msb(msb)
    {
    }
    // Once a read fails this stays false and every later read gives 0, so callers can read a run
    // of fields and test ok() once.
    bool ok() const { return m_ok; }
    void set_msb(bool msb) { m_msb = msb; }
    std::size_t offset() const { return m_offset; }
    void skip(std::size_t n) { take(n); }

    std::uint32_t u32()
    {
        auto const* p = take(4);
        if (!p)
            return 0;
        // The byte order comes from the table's format word; most significant first, the bytes 01
        // 02 03 04 read as 0x01020304.
        if (m_msb)
            return std::uint32_t { p[0] } << 24 | std::uint32_t { p[1] } << 16 | std::uint32_t { p[2] } << 8 | p[3];
        return std::uint32_t { p[3] } << 24 | std::uint32_t { p[2] } << 16 | std::uint32_t { p[1] } << 8 | p[0];
    }
    std::uint16_t u16()
    {
        auto const* p = take(2);
        if (!p)
            return 0;
        return m_msb ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint8_t u8()
    {
        auto const* p = take(1);
        return p ? *p : 0;
    }

private:
    std::uint8_t const* take(std::size_t n)
    {
        // Testing m_offset > size first stops the subtraction from wrapping when an offset taken
        // from the file points past the end.
        if (!m_ok || m_offset > m_bytes.size() || m_bytes.size() - m_offset < n) {
            m_ok = false;
            return nullptr;
        }
        auto const* p = m_bytes.data() + m_offset;
        m_offset += n;
        return p;
    }

    std::vector<std::uint8_t> const& m_bytes;
    std::size_t m_offset;
    bool m_msb;
    bool m_ok { true };
};

}

std::optional<std::vector<std::uint8_t>> read_gzip_file(std::filesystem::path const& path)
{
    // gzread also passes a plain file through unchanged, so one reader serves both kinds.
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        int n = gzread(file, buffer, sizeof buffer);
        if (n < 0) {
            gzclose(file);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Bitmap fonts are well below this; stop a runaway archive.
        if (bytes.size() > (64u << 20)) {
            gzclose(file);
            return std::nullopt;
        }
    }
    gzclose(file);
    return bytes;
}

namespace {

struct Metric {
    int left { 0 };
    int right { 0 };
    int advance { 0 };
    int ascent { 0 };
    int descent { 0 };
};

struct Table {
    std::uint32_t format { 0 };
    std::size_t offset { 0 };
};

}

std::optional<PcfFont> read_pcf_font(std::filesystem::path const& path, std::string& error)
{
    auto bytes = read_gzip_file(path);
    if (!bytes) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    auto font = parse_pcf_font(*bytes, error);
    // The path is put in front of the parser's error text.
    if (!font)
        error = path.string() + ": " + error;
    return font;
}

// The bytes are outside input: every offset, count and glyph size read from them is checked against the
// buffer and against MAX_GLYPHS and MAX_GLYPH_SIDE before use, so memory and work stay bounded by the size.
std::optional<PcfFont> parse_pcf_font(std::vector<std::uint8_t> const& file, std::string& error)
{
    std::vector<std::uint8_t> const* bytes = &file;
    // The header is little-endian whatever order the tables use.
    Cursor head(*bytes, 0, false);
    if (head.u32() != 0x70636601u) {
        error = "not a PCF font";
        return std::nullopt;
    }
    std::uint32_t table_count = head.u32();
    // Bounds how many directory entries are read.
    if (table_count > 64) {
        error = "too many tables";
        return std::nullopt;
    }
    std::map<std::uint32_t, Table> tables;
    // Reads past the end give 0 and are caught by the ok() test after the loop; if a type repeats,
    // the later entry wins, and offsets are only checked when a table is read.
    for (std::uint32_t i = 0; i < table_count; ++i) {
        std::uint32_t type = head.u32();
        std::uint32_t format = head.u32();
        head.u32(); // size
        std::uint32_t offset = head.u32();
        tables[type] = { format, offset };
    }
    if (!head.ok() || !tables.contains(PCF_METRICS) || !tables.contains(PCF_BITMAPS)
        || !tables.contains(PCF_BDF_ENCODINGS)) {
        error = "missing tables";
        return std::nullopt;
    }

    // Each table starts with its own format word, read little-endian, whose byte-order bit sets
    // the order for the rest of that table.
    auto open = [&](std::uint32_t type) {
        Table t = tables[type];
        Cursor c(*bytes, t.offset, false);
        std::uint32_t format = c.u32();
        c.set_msb((format & PCF_BYTE_MSB) != 0);
        return std::pair { c, format };
    };

    PcfFont font;
    // BDF accelerators are used when both kinds exist; with neither, ascent and descent stay 0.
    std::uint32_t accel_type = tables.contains(PCF_BDF_ACCELERATORS) ? PCF_BDF_ACCELERATORS : PCF_ACCELERATORS;
    if (tables.contains(accel_type)) {
        auto [c, format] = open(accel_type);
        // Eight bytes of other accelerator fields come before the ascent.
        c.skip(8);
        font.ascent = static_cast<std::int32_t>(c.u32());
        font.descent = static_cast<std::int32_t>(c.u32());
        if (!c.ok() || font.ascent < 0 || font.descent < 0 || font.ascent + font.descent > MAX_GLYPH_SIDE) {
            error = "bad accelerators";
            return std::nullopt;
        }
    }

    std::vector<Metric> metrics;
    {
        auto [c, format] = open(PCF_METRICS);
        bool compressed = (format & PCF_COMPRESSED_METRICS) != 0;
        // Compressed metrics have a 16-bit count and store each field as a byte offset by 0x80, so
        // 0x85 means 5 and 0x7B means -5; full metrics have six 16-bit fields, and the sixth is
        // skipped.
        std::uint32_t count = compressed ? c.u16() : c.u32();
        // Tested before the resize, so the allocation stays bounded whatever count the file gives.
        if (count > MAX_GLYPHS) {
            error = "too many glyphs";
            return std::nullopt;
        }
        metrics.resize(count);
        for (auto& m : metrics) {
            if (compressed) {
                m.left = c.u8() - 0x80;
                m.right = c.u8() - 0x80;
                m.advance = c.u8() - 0x80;
                m.ascent = c.u8() - 0x80;
                m.descent = c.u8() - 0x80;
            } else {
                m.left = c.i16();
                m.right = c.i16();
                m.advance = c.i16();
                m.ascent = c.i16();
                m.descent = c.i16();
                c.i16();
            }
        }
        if (!c.ok()) {
            error = "truncated metrics";
            return std::nullopt;
        }
    }

    std::vector<std::size_t> bitmap_offsets;
    std::size_t bitmap_base = 0;
    std::size_t bitmap_size = 0;
    std::uint32_t bitmap_format = 0;
    {
        auto [c, format] = open(PCF_BITMAPS);
        bitmap_format = format;
        std::uint32_t count = c.u32();
        // With equal counts, every metric index has a bitmap offset.
        if (count != metrics.size()) {
            error = "bitmap count differs from metrics";
            return std::nullopt;
        }
        for (std::uint32_t i = 0; i < count; ++i)
            bitmap_offsets.push_back(c.u32());
        std::uint32_t sizes[4];
        for (auto& s : sizes)
            s = c.u32();
        // The file lists four total sizes, one per padding choice; the two low format bits pick
        // the one that matches this file's padding.
        bitmap_size = sizes[format & 3];
        bitmap_base = c.offset();
        // Base and size are checked against the file here, so any slice inside bitmap_size lies
        // within the buffer.
        if (!c.ok() || bitmap_base > bytes->size() || bytes->size() - bitmap_base < bitmap_size) {
            error = "truncated bitmaps";
            return std::nullopt;
        }
    }

    // Rows are padded to 1, 2, 4 or 8 bytes, chosen by the two low format bits; unit, from bits 4
    // and 5, is the group size for byte swapping.
    std::size_t pad = std::size_t { 1 } << (bitmap_format & 3);
    std::size_t unit = std::size_t { 1 } << ((bitmap_format >> 4) & 3);
    bool bit_msb = (bitmap_format & PCF_BIT_MSB) != 0;
    bool byte_msb = (bitmap_format & PCF_BYTE_MSB) != 0;
    auto glyph_of = [&](std::uint32_t index) -> std::optional<Glyph> {
        Metric const& m = metrics[index];
        Glyph g;
        g.left = m.left;
        g.ascent = m.ascent;
        g.width = m.right - m.left;
        g.height = m.ascent + m.descent;
        g.advance = m.advance;
        // The bounds are checked before any multiplication, so a row is at most 32 bytes and a
        // glyph at most 8192.
        if (g.width < 0 || g.height < 0 || g.width > MAX_GLYPH_SIDE || g.height > MAX_GLYPH_SIDE)
            return std::nullopt;
        std::size_t row_bytes = (static_cast<std::size_t>(g.width) + 7) / 8;
        // Rounded up to the padding: width 10 needs 2 bytes and takes 4 with 4-byte padding.
        row_bytes = (row_bytes + pad - 1) / pad * pad;
        std::size_t start = bitmap_offsets[index];
        // The start offset comes from the file, so the whole slice must fit inside bitmap_size.
        if (start > bitmap_size || bitmap_size - start < row_bytes * static_cast<std::size_t>(g.height))
            return std::nullopt;
        std::vector<std::uint8_t> data(bytes->begin() + static_cast<std::ptrdiff_t>(bitmap_base + start),
            bytes->begin()
                + static_cast<std::ptrdiff_t>(bitmap_base + start + row_bytes * static_cast<std::size_t>(g.height)));
        // When the least significant bit comes first, each byte's bits are mirrored so that bit 7
        // is always the leftmost texel.
        if (!bit_msb)
            for (auto& b : data) {
                std::uint8_t r = 0;
                for (int k = 0; k < 8; ++k)
                    if (b & (1 << k))
                        r = static_cast<std::uint8_t>(r | (0x80 >> k));
                b = r;
            }
        // When the bit and byte orders differ, each whole unit-sized group of bytes is reversed; a
        // trailing partial group is left as it is.
        if (bit_msb != byte_msb && unit > 1)
            for (std::size_t i = 0; i + unit <= data.size(); i += unit)
                std::reverse(data.begin() + static_cast<std::ptrdiff_t>(i),
                    data.begin() + static_cast<std::ptrdiff_t>(i + unit));
        g.ink.resize(static_cast<std::size_t>(g.width * g.height));
        // Texel x of row y is bit 7 - x % 8 of byte x / 8 in that row.
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                g.ink[static_cast<std::size_t>(y * g.width + x)]
                    = (data[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] >> (7 - x % 8))
                    & 1;
        return g;
    };

    {
        auto [c, format] = open(PCF_BDF_ENCODINGS);
        // The second-byte range comes first, then the first-byte range, all read as signed 16-bit
        // values, so negative ones are refused below.
        int min2 = c.i16();
        int max2 = c.i16();
        int min1 = c.i16();
        int max1 = c.i16();
        c.i16(); // default character
        // Limiting both ranges to 0..255 keeps the table to at most 65536 entries.
        if (!c.ok() || min2 > max2 || min1 > max1 || max2 > 255 || max1 > 255 || min1 < 0 || min2 < 0) {
            error = "bad encodings";
            return std::nullopt;
        }
        for (int b1 = min1; b1 <= max1; ++b1) {
            for (int b2 = min2; b2 <= max2; ++b2) {
                std::uint16_t index = c.u16();
                if (!c.ok()) {
                    error = "truncated encodings";
                    return std::nullopt;
                }
                // The two bytes form the code point: b1 = 1 and b2 = 0x52 give 0x152.
                auto code_point = static_cast<std::uint32_t>(b1 << 8 | b2);
                // 0xFFFF marks a missing glyph; code points above MAX_CODE_POINT are skipped
                // before any bitmap is decoded.
                if (index == 0xFFFF || index >= metrics.size() || code_point > MAX_CODE_POINT)
                    continue;
                // A glyph that breaks a size bound is left out on its own instead of failing the
                // whole font.
                if (auto g = glyph_of(index))
                    font.glyphs[code_point] = std::move(*g);
            }
        }
    }
    return font;
}

}

namespace quellix::asset_gen {

std::vector<bool> glyph_cell(
    PcfFont const& font, std::uint32_t code_point, int cell_width, int cell_height, int pen_x, int baseline, int bold)
{
    // The cell is sized before the lookup, so an unknown code point still returns a full-size cell
    // of false.
    std::vector<bool> cell(static_cast<std::size_t>(cell_width * cell_height));
    auto found = font.glyphs.find(code_point);
    if (found == font.glyphs.end())
        return cell;
    Glyph const& g = found->second;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (!g.ink[static_cast<std::size_t>(y * g.width + x)])
                continue;
            // The glyph's top row lies `ascent` rows above the baseline: baseline 10 with ascent 7
            // puts its first row at cell row 3.
            int cy = baseline - g.ascent + y;
            // bold 0 sets each ink texel once and bold 1 also sets the texel to its right; a
            // negative bold sets nothing.
            for (int k = 0; k <= bold; ++k) {
                int cx = pen_x + g.left + x + k;
                if (cx >= 0 && cy >= 0 && cx < cell_width && cy < cell_height)
                    cell[static_cast<std::size_t>(cy * cell_width + cx)] = true;
            }
        }
    }
    return cell;
}

}
