// lvz archives: the zone's packages of images and screen and map object definitions, and their reader.
#pragma once

#include "base/layer.h"
#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    /// More than MAX_LVZ_OBJECTS object definitions.
    TooManyObjects,
};

/// "Unexpected end of file", "Invalid header", "Invalid section header", "Invalid compression" or "Too many objects".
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

/// Inflates a zlib stream into at most `limit` bytes: the one inflater for everything a zone sends compressed
/// (archive sections and map files). The output grows with what the stream actually produces, never to a
/// declared size up front, so a few bytes of input cannot make it allocate more than about twice what they
/// really inflate to.
Result<std::vector<uint8_t>, InflateError> inflate_capped(std::span<uint8_t const> data, std::size_t limit);

/// Reads an archive without logging; warnings that do not fail it are appended to `warnings` (also those
/// met before a failure). The bytes come from the zone or the download cache: every size in them is checked
/// against the bytes present before it is used, and inflation stops at the declared size, at MAX_SECTION_BYTES
/// and at what is left of MAX_ARCHIVE_INFLATED_BYTES, so memory stays within a fixed multiple of the archive's
/// size and below a fixed amount.
Result<LvzContainer, LvzError> read_lvz(std::span<uint8_t const> bytes, std::vector<LvzWarning>& warnings);

/// read_lvz, logging each warning under quellix::lvz. The caller keeps the container in its list of loaded
/// archives; a failure leaves nothing to keep.
Result<std::shared_ptr<LvzContainer const>, LvzError> parse_lvz(std::span<uint8_t const> bytes);

}
