// Reading lvz archives: sections, inflation and object and image definitions.
#include "lvz/archive.h"

#include "base/byte_reader.h"
#include "base/unicode.h"
#include "lvz/lvz_log_targets.h"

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

constexpr std::size_t SECTION_HEADER_BYTES = 16;
constexpr std::size_t DEFINITION_HEADER_BYTES = 12;
constexpr std::size_t INFLATE_FIRST_CHUNK = std::size_t { 64 } << 10;
/// The most a deflate stream inflates to for each of its bytes: a match of 258 bytes costs at least two bits.
constexpr std::size_t DEFLATE_MOST_RATIO = 1032;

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

// zlib's state points back at the stream, so the stream stays where it was made, on the heap, and the inflater that
// holds it may move.
struct StreamInflater::Stream {
    Stream(std::span<uint8_t const> input, std::size_t output_limit)
        : data(input)
        , limit(output_limit)
    {
        ready = inflateInit(&stream) == Z_OK;
    }
    ~Stream()
    {
        if (ready)
            inflateEnd(&stream);
    }
    Stream(Stream const&) = delete;
    Stream& operator=(Stream const&) = delete;

    // Inflates until `slice` bytes came out and went in, or the stream ended.
    Result<bool, InflateError> inflate_slice(std::size_t slice);

    z_stream stream {};
    bool ready { false };
    std::span<uint8_t const> data;
    // The input handed to zlib so far.
    std::size_t consumed { 0 };
    std::size_t limit;
    std::vector<uint8_t> out;
    // The output's room was reserved: it grows by what a slice may write, within that room, never by doubling.
    bool grow_by_slice { false };
};

StreamInflater::StreamInflater(std::span<uint8_t const> data, std::size_t limit, bool reserve_room)
    : m_stream(std::make_unique<Stream>(data, limit))
{
    m_stream->grow_by_slice = reserve_room;
}

StreamInflater::~StreamInflater() = default;
StreamInflater::StreamInflater(StreamInflater&&) noexcept = default;

Result<bool, InflateError> StreamInflater::inflate_some(std::size_t& budget)
{
    auto const& stream = m_stream->stream;
    uLong const before = stream.total_out + stream.total_in;
    auto outcome = m_stream->inflate_slice(std::max<std::size_t>(budget, 1));
    budget -= std::min<std::size_t>(budget, stream.total_out + stream.total_in - before);
    return outcome;
}

std::span<uint8_t const> StreamInflater::output() const
{
    return std::span(m_stream->out).first(m_stream->stream.total_out);
}

std::vector<uint8_t> StreamInflater::take()
{
    m_stream->out.resize(m_stream->stream.total_out);
    return std::move(m_stream->out);
}

Result<bool, InflateError> StreamInflater::Stream::inflate_slice(std::size_t slice)
{
    if (!ready)
        return Unexpected(InflateError::NotZlib);
    // One byte of room past the limit tells a stream that goes on from one that ends exactly there.
    std::size_t const room_limit = limit + 1;
    uLong const before = stream.total_out + stream.total_in;
    if (grow_by_slice && out.capacity() == 0) {
        // A deflate stream inflates to at most DEFLATE_MOST_RATIO times its size: the room it can take, and no more.
        std::size_t const most = data.size() < room_limit / DEFLATE_MOST_RATIO
            ? data.size() * DEFLATE_MOST_RATIO + INFLATE_FIRST_CHUNK
            : room_limit;
        out.reserve(std::min(room_limit, most));
    }
    while (true) {
        auto const used = static_cast<std::size_t>(stream.total_out + stream.total_in - before);
        if (used >= slice)
            return false;
        std::size_t const left = slice - used;
        // The input goes in no faster than the slice allows: a stream of empty blocks consumes without producing.
        if (stream.avail_in == 0 && consumed < data.size()) {
            std::size_t const chunk = std::min({ data.size() - consumed, left, std::size_t { UINT_MAX } });
            stream.next_in = const_cast<Bytef*>(data.data() + consumed); // zlib does not write its input
            stream.avail_in = static_cast<uInt>(chunk);
            consumed += chunk;
        }
        std::size_t const produced = stream.total_out;
        if (produced == out.size()) {
            if (out.size() >= room_limit)
                return Unexpected(InflateError::TooLarge);
            std::size_t const grown = grow_by_slice ? out.size() + std::max(left, std::size_t { 1 })
                                                    : std::max(INFLATE_FIRST_CHUNK, out.size() * 2);
            out.resize(std::min(room_limit, grown));
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(std::min({ out.size() - produced, left, std::size_t { UINT_MAX } }));
        int const status = inflate(&stream, Z_NO_FLUSH);
        if (stream.total_out > limit)
            return Unexpected(InflateError::TooLarge);
        if (status == Z_STREAM_END)
            return true;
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

Result<void, LvzError> read_definitions(std::span<uint8_t const> block, std::size_t object_limit,
    LvzContainer& container, std::vector<LvzWarning>& warnings)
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
    // blocks together stop at the object limit, before they are kept.
    for (uint32_t i = 0; i < object_count; ++i) {
        auto const bytes = in.read_bytes(OBJECT_DEFINITION_BYTES);
        if (!bytes) {
            warnings.push_back(LvzWarning::InvalidObjectDefinition);
            return {};
        }
        if (container.objects.size() >= object_limit)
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

// The object definitions that the first bytes of a definition block hold whole: as many as its count says, as far
// as its bytes go; none when the block is no definition block.
std::size_t definitions_present(std::span<uint8_t const> block)
{
    if (block.size() < DEFINITION_HEADER_BYTES || !(has_magic(block, "PXZ1") || has_magic(block, "PXZ2")))
        return 0;
    uint32_t const object_count = u16_at(block, 4) | (uint32_t { u16_at(block, 6) } << 16);
    return std::min<std::size_t>(object_count, (block.size() - DEFINITION_HEADER_BYTES) / OBJECT_DEFINITION_BYTES);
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
    case LvzError::TooLarge:
        return "Too large";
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

// A section being read: its header's fields, its stored bytes and their inflation.
struct LvzReader::Section {
    std::string name;
    uint32_t file_time { 0 };
    uint32_t decompressed_size { 0 };
    std::span<uint8_t const> data;
    // Equal sizes: the data is tried as a stream and kept as stored unless it inflates to exactly that size, which
    // is no more than the stored bytes.
    bool trial { false };
    std::optional<StreamInflater> inflater;

    bool holds_definitions() const { return name.empty() && file_time == 0; }
};

LvzReader::LvzReader(std::span<uint8_t const> bytes, Limits limits)
    : m_bytes(bytes)
    , m_object_limit(std::min(limits.objects, MAX_LVZ_OBJECTS))
    , m_bytes_left(limits.bytes)
{
}

LvzReader::~LvzReader() = default;
LvzReader::LvzReader(LvzReader&&) noexcept = default;

std::optional<Result<LvzContainer, LvzError>> LvzReader::advance(std::size_t& budget)
{
    if (m_finished)
        return std::nullopt;
    auto const finish = [&](Result<void, LvzError> outcome) -> std::optional<Result<LvzContainer, LvzError>> {
        m_finished = true;
        m_section.reset();
        if (!outcome)
            return Result<LvzContainer, LvzError> { Unexpected(outcome.error()) };
        return Result<LvzContainer, LvzError> { std::move(m_container) };
    };
    if (!m_started) {
        m_started = true;
        if (auto started = start(); !started)
            return finish(started);
    }
    // Each pass reads a section header (at least 17 bytes) or inflates or copies some of a section's bytes, and
    // spends what it read: a call costs about its budget, whatever the archive's counts and sizes say.
    do {
        if (!m_section) {
            if (m_sections_started == m_section_count)
                return finish({});
            if (auto started = start_section(budget); !started)
                return finish(started);
        }
        auto kept = read_section(budget);
        if (!kept)
            return finish(Unexpected(kept.error()));
        if (*kept)
            m_section.reset();
    } while (budget > 0);
    return std::nullopt;
}

Result<void, LvzError> LvzReader::start()
{
    // All of the bytes are outside input. The section count is never used to size anything, and each section
    // consumes at least its 17 header and name bytes, so a huge count ends at the end of the bytes.
    if (m_bytes.size() < 8)
        return Unexpected(LvzError::UnexpectedEndOfFile);
    if (!has_magic(m_bytes, "PAXL"))
        return Unexpected(LvzError::InvalidHeader);
    base::ByteReader in(m_bytes.subspan(4));
    m_section_count = *in.read_u32();
    m_position = 8;
    return {};
}

Result<void, LvzError> LvzReader::start_section(std::size_t& budget)
{
    ++m_sections_started;
    // Every read goes through the bounds-checked reader.
    base::ByteReader in(m_bytes.subspan(m_position));
    if (in.remaining() < SECTION_HEADER_BYTES) {
        m_warnings.push_back(LvzWarning::SectionHeaderShort);
        return Unexpected(LvzError::UnexpectedEndOfFile);
    }
    auto const header = *in.read_bytes(4);
    auto section = std::make_unique<Section>();
    section->decompressed_size = *in.read_u32();
    section->file_time = *in.read_u32();
    uint32_t const stored_size = *in.read_u32();
    auto name = read_nul_text(in);
    if (!name)
        return Unexpected(LvzError::UnexpectedEndOfFile);
    section->name = std::move(*name);
    if (!has_magic(header, "PAXL"))
        return Unexpected(LvzError::InvalidSectionHeader);
    std::size_t const header_bytes = m_bytes.size() - m_position - in.remaining();
    auto const data = in.read_bytes(stored_size);
    if (!data)
        return Unexpected(LvzError::UnexpectedEndOfFile);
    section->data = *data;
    m_position = m_bytes.size() - in.remaining();
    budget -= std::min(budget, header_bytes);
    if (data->size() != section->decompressed_size) {
        if (section->decompressed_size > MAX_SECTION_BYTES)
            return Unexpected(LvzError::InvalidCompression);
        // A stream that would pass what the archive may still inflate to fails like one that passes its declared
        // size; one that would pass what the archive may still hold fails as too large, as soon as it does.
        section->inflater.emplace(
            *data, std::min({ std::size_t { section->decompressed_size }, m_inflate_budget, m_bytes_left }));
    } else {
        section->trial = true;
        section->inflater.emplace(*data, section->decompressed_size);
    }
    m_section = std::move(section);
    return {};
}

Result<bool, LvzError> LvzReader::read_section(std::size_t& budget)
{
    auto& section = *m_section;
    auto const stored = [&]() -> Result<bool, LvzError> {
        budget -= std::min(budget, section.data.size());
        TRY(keep_section(std::vector<uint8_t>(section.data.begin(), section.data.end()), 0));
        return true;
    };
    auto const inflated = section.inflater->inflate_some(budget);
    if (!inflated) {
        if (section.trial)
            return stored();
        bool const held_too_much = inflated.error() == InflateError::TooLarge
            && m_bytes_left < std::min(std::size_t { section.decompressed_size }, m_inflate_budget);
        return Unexpected(held_too_much ? LvzError::TooLarge : LvzError::InvalidCompression);
    }
    if (!*inflated) {
        // Definitions past the limit refuse the archive as they come out, before the rest of their block inflates.
        if (!section.trial && section.holds_definitions()
            && m_container.objects.size() + definitions_present(section.inflater->output()) > m_object_limit)
            return Unexpected(LvzError::TooManyObjects);
        return false;
    }
    auto bytes = section.inflater->take();
    if (!section.trial) {
        std::size_t const size = bytes.size();
        TRY(keep_section(std::move(bytes), size));
        return true;
    }
    if (bytes.size() != section.decompressed_size)
        return stored();
    if (section.decompressed_size > m_inflate_budget)
        return Unexpected(LvzError::InvalidCompression);
    TRY(keep_section(std::move(bytes), section.decompressed_size));
    return true;
}

Result<void, LvzError> LvzReader::keep_section(std::vector<uint8_t> bytes, std::size_t inflated_bytes)
{
    if (bytes.size() > m_bytes_left)
        return Unexpected(LvzError::TooLarge);
    m_bytes_left -= bytes.size();
    m_inflate_budget -= inflated_bytes;
    auto& section = *m_section;
    if (!section.holds_definitions())
        m_container.files.push_back(EmbeddedFile { std::move(section.name), std::move(bytes) });
    else
        TRY(read_definitions(bytes, m_object_limit, m_container, m_warnings));
    return {};
}

void log_lvz_warnings(std::span<LvzWarning const> warnings)
{
    for (auto const warning : warnings)
        LVZ_LOG.warn("{}", to_string(warning));
}

}
