// lvz archives: the zone's packages of images and screen and map object definitions, and their reader.
#pragma once

#include "base/layer.h"
#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::lvz {

/// When an object shows: from the rebuild on, at the first rebuild, at every rebuild, when the own ship kills,
/// when it dies, or only when the zone shows it. Zones may name modes past 5: they count as FirstRebuild.
enum class LvzDisplayMode : uint8_t {
    Visible = 0,
    FirstRebuild = 1,
    EveryRebuild = 2,
    OwnKill = 3,
    OwnDeath = 4,
    ZoneOnly = 5,
};

/// The most one section may inflate to. A larger declared size cannot be inflated.
inline constexpr std::size_t MAX_SECTION_BYTES = std::size_t { 64 } << 20;
/// The most the sections of one archive may inflate to together, as much as one section: without it, a few
/// hundred KB of sections, each within its own cap, could inflate to gigabytes. An archive that passes it is
/// refused as "Invalid compression".
inline constexpr std::size_t MAX_ARCHIVE_INFLATED_BYTES = MAX_SECTION_BYTES;
inline constexpr std::size_t OBJECT_DEFINITION_BYTES = 10;
/// The most objects the archives of one arena may build together, and so the most object definitions one archive
/// may hold: twice the 32,768 object ids a zone can name, and twice the sprites a frame draws in all. Real arenas
/// have a few thousand. Each object is copied with the World and walked by the view and the timers, so without a
/// bound a 20 KB archive that inflates to a million definitions would hold the simulation at a step a second.
inline constexpr std::size_t MAX_LVZ_OBJECTS = 65536;
/// The anchor of a map object (both axes).
inline constexpr uint8_t MAP_OBJECT_ANCHOR = 12;

enum class LvzError : uint8_t {
    UnexpectedEndOfFile,
    InvalidHeader,
    InvalidSectionHeader,
    InvalidCompression,
    /// More object definitions than the reader's limit (at most MAX_LVZ_OBJECTS).
    TooManyObjects,
    /// Sections that hold more bytes together than the reader's limit.
    TooLarge,
};

/// "Unexpected end of file", "Invalid header", "Invalid section header", "Invalid compression", "Too many objects" or
/// "Too large".
std::string_view to_string(LvzError);

/// What went wrong without failing the archive; logged at warn level.
enum class LvzWarning : uint8_t {
    SectionHeaderShort,
    InvalidDefinition,
    InvalidObjectDefinition,
    InvalidImageDefinition,
};

std::string_view to_string(LvzWarning);

/// A screen or map object as an archive (or the zone's modify packet) defines it.
struct ObjectDefinition {
    uint16_t id { 0 };
    bool is_map_object { false };
    /// Pixels: a map object's position in the arena, a screen object's offset from its anchors.
    int16_t x { 0 };
    int16_t y { 0 };
    /// A screen object's anchors, 0 to 11 (0 for any stored value outside 1 to 11); 12 for a map object.
    uint8_t horizontal_anchor { 0 };
    uint8_t vertical_anchor { 0 };
    /// Index into the same archive's image definitions.
    uint8_t image { 0 };
    /// The draw level of the archive's layer.
    base::Layer layer { base::Layer::Bottom };
    /// Tenths of a second, 12 bits; 0 = unlimited.
    uint16_t display_time { 0 };
    /// As stored, 5 (ZoneOnly) for any larger value; a zone's change record may carry any.
    LvzDisplayMode display_mode { LvzDisplayMode::Visible };

    bool operator==(ObjectDefinition const&) const = default;
};

/// The draw level of an archive layer number.
base::Layer draw_level_of_layer(uint8_t layer);

/// Decodes one 10-byte object definition; every bit pattern decodes.
ObjectDefinition decode_object_definition(std::span<uint8_t const, OBJECT_DEFINITION_BYTES> bytes);

struct ImageDefinition {
    uint16_t frames_across { 0 };
    uint16_t frames_down { 0 };
    uint16_t animation_time { 0 }; // ticks of 10 ms
    std::string file_name; // an embedded file of the archive

    bool operator==(ImageDefinition const&) const = default;
};

struct EmbeddedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

/// One loaded archive, each list in file order. Shared read-only once built.
struct LvzContainer {
    std::vector<ObjectDefinition> objects;
    std::vector<ImageDefinition> images;
    std::vector<EmbeddedFile> files;
};

/// Why a zlib stream could not be inflated.
enum class InflateError : uint8_t {
    NotZlib,
    TooLarge,
    Truncated,
};

/// "not a zlib stream", "inflates past its limit" or "the stream ends early".
std::string_view to_string(InflateError);

/// A zlib stream inflated a slice at a time into at most `limit` bytes: the one inflater for everything a zone sends
/// compressed (archive sections and map files). The output grows with what the stream actually produces (doubling
/// from 64 KiB), never to a declared size up front: beyond the first 64 KiB, a few bytes of input cannot make it
/// allocate more than twice what they inflate to. Or, when `reserve_room`, the room the stream can fill (1032 times
/// its size, deflate's largest ratio, within the limit) is reserved at the first slice: address space whose pages are
/// touched only as the stream fills them, so that no slice copies or clears what came before, however large the
/// output grows (the map's inflater, whose 64 MiB would otherwise be copied and cleared in the slice that doubles
/// it). A stream that would produce more than `limit` bytes, is cut short or is not zlib data fails. The data must
/// outlive the inflater.
class StreamInflater {
public:
    StreamInflater(std::span<uint8_t const> data, std::size_t limit, bool reserve_room = false);
    ~StreamInflater();
    StreamInflater(StreamInflater&&) noexcept;
    StreamInflater& operator=(StreamInflater&&) = delete;
    StreamInflater(StreamInflater const&) = delete;
    StreamInflater& operator=(StreamInflater const&) = delete;

    /// Inflates on, spending about `budget` bytes (those that come out and those taken in, at least one); true once
    /// the stream ended, false while more is left.
    Result<bool, InflateError> inflate_some(std::size_t& budget);
    /// What came out so far. A later inflate_some may move it.
    std::span<uint8_t const> output() const;
    /// The whole output, once the stream ended.
    std::vector<uint8_t> take();

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
};

/// Reads an archive a slice at a time, so that a large one is spread over as many calls as its size asks, each of a
/// bounded cost. The bytes come from the zone or the download cache: every size in them is checked against the
/// bytes present before it is used, and inflation stops at the declared size, at MAX_SECTION_BYTES and at what is
/// left of MAX_ARCHIVE_INFLATED_BYTES, so memory stays within a fixed multiple of the archive's size and below a
/// fixed amount. What the archive may hold is counted as it inflates: one whose object definitions pass the
/// reader's object limit is refused (TooManyObjects), and one whose sections pass its byte limit (TooLarge), without
/// inflating the rest. Nothing is logged. The archive's bytes must outlive the reader.
class LvzReader {
public:
    /// What the archive may hold (what its arena has left): object definitions (at most MAX_LVZ_OBJECTS whatever
    /// the limit says), and the bytes of its sections as kept, inflated or stored.
    struct Limits {
        std::size_t objects { MAX_LVZ_OBJECTS };
        std::size_t bytes { SIZE_MAX };
    };

    LvzReader(std::span<uint8_t const> bytes, Limits limits);
    ~LvzReader();
    LvzReader(LvzReader&&) noexcept;

    /// Reads on, spending about `budget` bytes inflated or copied (at least some); the archive once it is read or
    /// has failed, none while more is left. Called again after that, it gives nothing more.
    std::optional<Result<LvzContainer, LvzError>> advance(std::size_t& budget);
    /// Warnings that do not fail the archive, met so far (also those met before a failure).
    std::vector<LvzWarning> const& warnings() const { return m_warnings; }

private:
    struct Section;

    Result<void, LvzError> start();
    Result<void, LvzError> start_section(std::size_t& budget);
    /// Inflates or copies the section on; true once it is kept.
    Result<bool, LvzError> read_section(std::size_t& budget);
    Result<void, LvzError> keep_section(std::vector<uint8_t> bytes, std::size_t inflated_bytes);

    std::span<uint8_t const> m_bytes;
    std::size_t m_position { 0 };
    std::size_t m_object_limit;
    /// What the sections may still inflate to (of MAX_ARCHIVE_INFLATED_BYTES), and what they may still hold.
    std::size_t m_inflate_budget { MAX_ARCHIVE_INFLATED_BYTES };
    std::size_t m_bytes_left;
    uint32_t m_section_count { 0 };
    uint32_t m_sections_started { 0 };
    bool m_started { false };
    /// The archive or its error was handed out.
    bool m_finished { false };
    std::unique_ptr<Section> m_section;
    LvzContainer m_container;
    std::vector<LvzWarning> m_warnings;
};

/// Logs each warning of an archive under quellix::lvz.
void log_lvz_warnings(std::span<LvzWarning const> warnings);

}
