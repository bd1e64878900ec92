// lvz archives for tests.
#include "support/lvz_builder.h"

#include "base/verify.h"
#include "support/wire_bytes.h"

#include <string_view>
#include <zlib.h>

namespace quellix::test {

namespace {

void append_bytes(std::vector<uint8_t>& out, std::span<uint8_t const> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_text(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

uint16_t pack_display(uint16_t time, uint8_t mode)
{
    return static_cast<uint16_t>((time & 0x0FFF) | ((mode & 0xF) << 12));
}

uint16_t screen_word(uint8_t anchor, int16_t offset)
{
    return static_cast<uint16_t>((anchor & 0xF) | ((static_cast<uint16_t>(offset) & 0x0FFF) << 4));
}

}

LvzObjectWords LvzObjectWords::map_object(
    uint16_t id, int16_t x, int16_t y, uint8_t image, uint8_t layer, uint16_t time, uint8_t mode)
{
    return LvzObjectWords {
        .id_word = static_cast<uint16_t>((id << 1) | 1),
        .x_word = static_cast<uint16_t>(x),
        .y_word = static_cast<uint16_t>(y),
        .image = image,
        .layer = layer,
        .display_word = pack_display(time, mode),
    };
}

LvzObjectWords LvzObjectWords::screen_object(uint16_t id, uint8_t horizontal_anchor, int16_t x_offset,
    uint8_t vertical_anchor, int16_t y_offset, uint8_t image, uint8_t layer, uint16_t time, uint8_t mode)
{
    return LvzObjectWords {
        .id_word = static_cast<uint16_t>(id << 1),
        .x_word = screen_word(horizontal_anchor, x_offset),
        .y_word = screen_word(vertical_anchor, y_offset),
        .image = image,
        .layer = layer,
        .display_word = pack_display(time, mode),
    };
}

std::vector<uint8_t> encode_lvz_object(LvzObjectWords const& object)
{
    std::vector<uint8_t> bytes;
    append_u16(bytes, object.id_word);
    append_u16(bytes, object.x_word);
    append_u16(bytes, object.y_word);
    bytes.push_back(object.image);
    bytes.push_back(object.layer);
    append_u16(bytes, object.display_word);
    return bytes;
}

std::vector<uint8_t> lvz_definition_block(std::vector<LvzObjectWords> const& objects,
    std::vector<LvzImageEntry> const& images, char const* magic, std::optional<uint32_t> object_count,
    std::optional<uint32_t> image_count)
{
    std::vector<uint8_t> bytes;
    append_text(bytes, std::string_view(magic, 4));
    append_u32(bytes, object_count.value_or(static_cast<uint32_t>(objects.size())));
    append_u32(bytes, image_count.value_or(static_cast<uint32_t>(images.size())));
    for (auto const& object : objects)
        append_bytes(bytes, encode_lvz_object(object));
    for (auto const& image : images) {
        append_u16(bytes, image.frames_across);
        append_u16(bytes, image.frames_down);
        append_u16(bytes, image.animation_time);
        append_text(bytes, image.file_name);
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<uint8_t> zlib_compress(std::span<uint8_t const> bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    int const status = compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9);
    QX_VERIFY(status == Z_OK);
    out.resize(size);
    return out;
}

LvzBuilder& LvzBuilder::raw_section(std::string name, uint32_t file_time, std::span<uint8_t const> content)
{
    LvzSectionParts parts;
    parts.decompressed_size = static_cast<uint32_t>(content.size());
    parts.stored_size = parts.decompressed_size;
    parts.file_time = file_time;
    parts.name = std::move(name);
    parts.data.assign(content.begin(), content.end());
    return section(std::move(parts));
}

LvzBuilder& LvzBuilder::deflated_section(std::string name, uint32_t file_time, std::span<uint8_t const> content)
{
    LvzSectionParts parts;
    parts.decompressed_size = static_cast<uint32_t>(content.size());
    parts.file_time = file_time;
    parts.name = std::move(name);
    parts.data = zlib_compress(content);
    parts.stored_size = static_cast<uint32_t>(parts.data.size());
    return section(std::move(parts));
}

LvzBuilder& LvzBuilder::definitions(std::span<uint8_t const> block, bool raw)
{
    return raw ? raw_section({}, 0, block) : deflated_section({}, 0, block);
}

LvzBuilder& LvzBuilder::section(LvzSectionParts parts)
{
    m_sections.push_back(std::move(parts));
    return *this;
}

LvzBuilder& LvzBuilder::section_count(uint32_t count)
{
    m_section_count = count;
    return *this;
}

LvzBuilder& LvzBuilder::trailing(std::span<uint8_t const> bytes)
{
    m_trailing.insert(m_trailing.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> LvzBuilder::bytes() const
{
    std::vector<uint8_t> bytes;
    append_text(bytes, "PAXL");
    append_u32(bytes, m_section_count.value_or(static_cast<uint32_t>(m_sections.size())));
    for (auto const& parts : m_sections) {
        append_text(bytes, std::string_view(parts.magic, 4));
        append_u32(bytes, parts.decompressed_size);
        append_u32(bytes, parts.file_time);
        append_u32(bytes, parts.stored_size);
        append_text(bytes, parts.name);
        if (parts.name_terminated)
            bytes.push_back(0);
        append_bytes(bytes, parts.data);
    }
    append_bytes(bytes, m_trailing);
    return bytes;
}

}
