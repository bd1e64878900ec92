// Reading lvz archives: sections, inflation and object and image definitions.
#include "lvz/archive.h"

#include "base/byte_reader.h"
#include "base/log.h"
#include "base/unicode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <zlib.h>

namespace quellix::lvz {

std::string_view to_string(InflateError error)
{
    switch (error) {
    case InflateError::NotZlib:
        return "not a zlib stream";
    case InflateError::TooLarge:
        return "inflates past its limit";
    case InflateError::Truncated:
        return "the stream ends early";
    }
    return "not a zlib stream";
}

namespace {

constexpr base::LogTarget ARCHIVE_LOG { "quellix::lvz" };

constexpr std::size_t SECTION_HEADER_BYTES = 16;
constexpr std::size_t DEFINITION_HEADER_BYTES = 12;
constexpr std::size_t INFLATE_FIRST_CHUNK = std::size_t { 64 } << 10;

bool has_magic(std::span<uint8_t const> bytes, char const (&magic)[5])
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0;
}

uint16_t u16_at(std::span<uint8_t const> bytes, std::size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// A text up to its zero byte, which is consumed. None when there is no zero byte or the text is not UTF-8.
std::optional<std::string> read_nul_text(base::ByteReader& in)
{
    auto const rest = in.rest();
    auto const end = std::find(rest.begin(), rest.end(), uint8_t { 0 });
    if (end == rest.end())
        return std::nullopt;
    std::string text(rest.begin(), end);
    if (!base::is_valid_utf8(text))
        return std::nullopt;
    (void)in.skip(text.size() + 1);
    return text;
}

}

// Inflates a zlib stream into at most `limit` bytes. The output grows with what the stream actually produces
// (doubling from 64 KiB), never to the declared size up front: beyond the first 64 KiB, a few bytes of input
// cannot make it allocate more than twice what they inflate to. A stream that would produce more than
// `limit` bytes, is cut short or is not zlib data fails.
Result<std::vector<uint8_t>, InflateError> inflate_capped(std::span<uint8_t const> data, std::size_t limit)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return Unexpected(InflateError::NotZlib);
    struct EndStream {
        z_stream& stream;
        ~EndStream() { inflateEnd(&stream); }
    } const end_stream { stream };

    std::vector<uint8_t> out;
    std::size_t consumed = 0;
    // One byte of room past the limit tells a stream that goes on from one that ends exactly there.
    std::size_t const room_limit = limit + 1;
    while (true) {
        if (stream.avail_in == 0 && consumed < data.size()) {
            std::size_t const chunk = std::min<std::size_t>(data.size() - consumed, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(data.data() + consumed); // zlib does not write its input
            stream.avail_in = static_cast<uInt>(chunk);
            consumed += chunk;
        }
        std::size_t const produced = stream.total_out;
        if (produced == out.size()) {
            if (out.size() >= room_limit)
                return Unexpected(InflateError::TooLarge);
            out.resize(std::min(room_limit, std::max(INFLATE_FIRST_CHUNK, out.size() * 2)));
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        int const status = inflate(&stream, Z_NO_FLUSH);
        if (stream.total_out > limit)
            return Unexpected(InflateError::TooLarge);
        if (status == Z_STREAM_END) {
            out.resize(stream.total_out);
            return out;
        }
        if (status == Z_BUF_ERROR) {
            // No progress was possible: go on only when the output was full or more input waits; otherwise
            // the input ended inside the stream.
            bool const needs_room = stream.avail_out == 0;
            bool const needs_input = stream.avail_in == 0 && consumed < data.size();
            if (!needs_room && !needs_input)
                return Unexpected(InflateError::Truncated);
        } else if (status != Z_OK) {
            return Unexpected(InflateError::NotZlib);
        }
    }
}

namespace {

// A section's content and how many of its bytes came out of the inflater. Inflated when the sizes differ
// (failure is an error); when they are equal, inflated only if that gives exactly the declared size, and
// otherwise taken as stored. `inflate_budget` is what the archive may still inflate to: a stream that would pass
// it fails like one that passes its declared size.
struct SectionContent {
    std::vector<uint8_t> bytes;
    std::size_t inflated_bytes { 0 };
};

Result<SectionContent, LvzError> section_content(
    std::span<uint8_t const> data, uint32_t decompressed_size, std::size_t inflate_budget)
{
    if (data.size() != decompressed_size) {
        if (decompressed_size > MAX_SECTION_BYTES)
            return Unexpected(LvzError::InvalidCompression);
        auto inflated = inflate_capped(data, std::min<std::size_t>(decompressed_size, inflate_budget));
        if (!inflated)
            return Unexpected(LvzError::InvalidCompression);
        std::size_t const size = inflated->size();
        return SectionContent { std::move(*inflated), size };
    }
    // Equal sizes inflate to no more than the stored bytes, so the budget is checked once the result is known.
    if (auto inflated = inflate_capped(data, decompressed_size); inflated && inflated->size() == decompressed_size) {
        if (decompressed_size > inflate_budget)
            return Unexpected(LvzError::InvalidCompression);
        return SectionContent { std::move(*inflated), decompressed_size };
    }
    return SectionContent { std::vector<uint8_t>(data.begin(), data.end()), 0 };
}

Result<void, LvzError> read_definitions(
    std::span<uint8_t const> block, LvzContainer& container, std::vector<LvzWarning>& warnings)
{
    if (block.size() < DEFINITION_HEADER_BYTES || !(has_magic(block, "PXZ1") || has_magic(block, "PXZ2"))) {
        warnings.push_back(LvzWarning::InvalidDefinition);
        return {};
    }
    base::ByteReader in(block.subspan(4));
    uint32_t const object_count = *in.read_u32();
    uint32_t const image_count = *in.read_u32();

    // The counts are the file's: each definition is read only once its bytes are there, nothing is reserved
    // from them, and every pass consumes bytes, so a huge count ends at the block's end. The definitions of all
    // blocks together stop at MAX_LVZ_OBJECTS, before they are kept.
    for (uint32_t i = 0; i < object_count; ++i) {
        auto const bytes = in.read_bytes(OBJECT_DEFINITION_BYTES);
        if (!bytes) {
            warnings.push_back(LvzWarning::InvalidObjectDefinition);
            return {};
        }
        if (container.objects.size() >= MAX_LVZ_OBJECTS)
            return Unexpected(LvzError::TooManyObjects);
        container.objects.push_back(decode_object_definition(bytes->first<OBJECT_DEFINITION_BYTES>()));
    }
    for (uint32_t i = 0; i < image_count; ++i) {
        if (in.remaining() < 7) {
            warnings.push_back(LvzWarning::InvalidImageDefinition);
            return {};
        }
        ImageDefinition image;
        image.frames_across = *in.read_u16();
        image.frames_down = *in.read_u16();
        image.animation_time = *in.read_u16();
        auto name = read_nul_text(in);
        if (!name) {
            warnings.push_back(LvzWarning::InvalidImageDefinition);
            return {};
        }
        image.file_name = std::move(*name);
        container.images.push_back(std::move(image));
    }
    return {};
}

}

std::string_view to_string(LvzError error)
{
    switch (error) {
    case LvzError::UnexpectedEndOfFile:
        return "Unexpected end of file";
    case LvzError::InvalidHeader:
        return "Invalid header";
    case LvzError::InvalidSectionHeader:
        return "Invalid section header";
    case LvzError::InvalidCompression:
        return "Invalid compression";
    case LvzError::TooManyObjects:
        return "Too many objects";
    }
    return "Invalid lvz file";
}

std::string_view to_string(LvzWarning warning)
{
    switch (warning) {
    case LvzWarning::SectionHeaderShort:
        return "LvzSectionHeader: Not enough data in section";
    case LvzWarning::InvalidDefinition:
        return "Invalid LvzSection definition";
    case LvzWarning::InvalidObjectDefinition:
        return "Invalid LvzSection ObjectDefinition";
    case LvzWarning::InvalidImageDefinition:
        return "Invalid LvzSection ImageDefinition";
    }
    return "Invalid LvzSection";
}

base::Layer draw_level_of_layer(uint8_t layer)
{
    using base::Layer;
    constexpr std::array<Layer, 8> LEVELS { Layer::Bottom, Layer::UnderTiles, Layer::Items, Layer::Balls, Layer::Marks,
        Layer::ChatBack, Layer::Radar, Layer::Top };
    return LEVELS[std::min<std::size_t>(layer, LEVELS.size() - 1)];
}

ObjectDefinition decode_object_definition(std::span<uint8_t const, OBJECT_DEFINITION_BYTES> bytes)
{
    uint16_t const id_word = u16_at(bytes, 0);
    uint16_t const x_word = u16_at(bytes, 2);
    uint16_t const y_word = u16_at(bytes, 4);
    uint16_t const display_word = u16_at(bytes, 8);

    ObjectDefinition object;
    object.id = static_cast<uint16_t>(id_word >> 1);
    object.is_map_object = (id_word & 1) != 0;
    if (object.is_map_object) {
        object.x = static_cast<int16_t>(x_word);
        object.y = static_cast<int16_t>(y_word);
        object.horizontal_anchor = MAP_OBJECT_ANCHOR;
        object.vertical_anchor = MAP_OBJECT_ANCHOR;
    } else {
        auto anchor = [](uint16_t word) {
            auto const nibble = static_cast<uint8_t>(word & 0xF);
            return nibble >= 1 && nibble <= 11 ? nibble : uint8_t { 0 };
        };
        // The offset is the signed 12-bit value above the anchor nibble (an arithmetic shift).
        object.x = static_cast<int16_t>(static_cast<int16_t>(x_word) >> 4);
        object.y = static_cast<int16_t>(static_cast<int16_t>(y_word) >> 4);
        object.horizontal_anchor = anchor(x_word);
        object.vertical_anchor = anchor(y_word);
    }
    object.image = bytes[6];
    object.layer = draw_level_of_layer(bytes[7]);
    object.display_time = static_cast<uint16_t>(display_word & 0x0FFF);
    object.display_mode = static_cast<LvzDisplayMode>(
        std::min(static_cast<uint8_t>(display_word >> 12), static_cast<uint8_t>(LvzDisplayMode::ZoneOnly)));
    return object;
}

Result<LvzContainer, LvzError> read_lvz(std::span<uint8_t const> bytes, std::vector<LvzWarning>& warnings)
{
    // All of `bytes` is outside input. Every read goes through the bounds-checked reader; the section count
    // is never used to size anything, and each section consumes at least its 17 header and name bytes, so a
    // huge count ends at the end of the bytes.
    base::ByteReader in(bytes);
    if (bytes.size() < 8)
        return Unexpected(LvzError::UnexpectedEndOfFile);
    if (!has_magic(bytes, "PAXL"))
        return Unexpected(LvzError::InvalidHeader);
    (void)in.skip(4);
    uint32_t const section_count = *in.read_u32();

    LvzContainer container;
    std::size_t inflate_budget = MAX_ARCHIVE_INFLATED_BYTES;
    for (uint32_t section = 0; section < section_count; ++section) {
        if (in.remaining() < SECTION_HEADER_BYTES) {
            warnings.push_back(LvzWarning::SectionHeaderShort);
            return Unexpected(LvzError::UnexpectedEndOfFile);
        }
        auto const header = *in.read_bytes(4);
        uint32_t const decompressed_size = *in.read_u32();
        uint32_t const file_time = *in.read_u32();
        uint32_t const stored_size = *in.read_u32();
        auto name = read_nul_text(in);
        if (!name)
            return Unexpected(LvzError::UnexpectedEndOfFile);
        if (!has_magic(header, "PAXL"))
            return Unexpected(LvzError::InvalidSectionHeader);
        auto const data = in.read_bytes(stored_size);
        if (!data)
            return Unexpected(LvzError::UnexpectedEndOfFile);
        auto content = TRY(section_content(*data, decompressed_size, inflate_budget));
        inflate_budget -= content.inflated_bytes;

        if (!name->empty() || file_time != 0)
            container.files.push_back(EmbeddedFile { std::move(*name), std::move(content.bytes) });
        else
            TRY(read_definitions(content.bytes, container, warnings));
    }
    return container;
}

Result<std::shared_ptr<LvzContainer const>, LvzError> parse_lvz(std::span<uint8_t const> bytes)
{
    std::vector<LvzWarning> warnings;
    auto container = read_lvz(bytes, warnings);
    for (auto const warning : warnings)
        ARCHIVE_LOG.warn("{}", to_string(warning));
    if (!container)
        return Unexpected(container.error());
    return std::make_shared<LvzContainer const>(std::move(container).value());
}

}
