// Builds lvz archives for tests: sections raw or deflated with zlib, object and image definition blocks, and
// sections with any header field out of step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::test {

/// One object definition by its raw 16-bit words, as the archive stores it.
struct LvzObjectWords {
    uint16_t id_word { 0 };
    uint16_t x_word { 0 };
    uint16_t y_word { 0 };
    uint8_t image { 0 };
    uint8_t layer { 0 };
    uint16_t display_word { 0 };

    /// A map object at (x, y) pixels.
    static LvzObjectWords map_object(
        uint16_t id, int16_t x, int16_t y, uint8_t image, uint8_t layer = 0, uint16_t time = 0, uint8_t mode = 0);
    /// A screen object offset from its anchors (offsets are 12-bit signed values).
    static LvzObjectWords screen_object(uint16_t id, uint8_t horizontal_anchor, int16_t x_offset,
        uint8_t vertical_anchor, int16_t y_offset, uint8_t image, uint8_t layer = 0, uint16_t time = 0,
        uint8_t mode = 0);
};

struct LvzImageEntry {
    uint16_t frames_across { 1 };
    uint16_t frames_down { 1 };
    uint16_t animation_time { 0 };
    std::string file_name;
};

/// The 10 bytes of one object definition.
std::vector<uint8_t> encode_lvz_object(LvzObjectWords const& object);

/// A definition block: magic, counts, objects, images. The counts default to the lists' lengths.
std::vector<uint8_t> lvz_definition_block(std::vector<LvzObjectWords> const& objects,
    std::vector<LvzImageEntry> const& images, char const* magic = "PXZ1", std::optional<uint32_t> object_count = {},
    std::optional<uint32_t> image_count = {});

/// The bytes as one zlib stream.
std::vector<uint8_t> zlib_compress(std::span<uint8_t const> bytes);

/// One section with every header field under the test's control.
struct LvzSectionParts {
    char magic[5] { 'P', 'A', 'X', 'L', '\0' };
    uint32_t decompressed_size { 0 };
    uint32_t file_time { 0 };
    uint32_t stored_size { 0 };
    std::string name;
    bool name_terminated { true };
    std::vector<uint8_t> data;
};

class LvzBuilder {
public:
    /// A section stored as it is (stored size = decompressed size).
    LvzBuilder& raw_section(std::string name, uint32_t file_time, std::span<uint8_t const> content);
    /// A section deflated with zlib.
    LvzBuilder& deflated_section(std::string name, uint32_t file_time, std::span<uint8_t const> content);
    /// A definition section (no name, file time 0), deflated unless `raw`.
    LvzBuilder& definitions(std::span<uint8_t const> block, bool raw = false);
    LvzBuilder& section(LvzSectionParts parts);
    /// The count written in the archive header instead of the number of sections added.
    LvzBuilder& section_count(uint32_t count);
    /// Bytes after the last section.
    LvzBuilder& trailing(std::span<uint8_t const> bytes);

    std::vector<uint8_t> bytes() const;

private:
    std::vector<LvzSectionParts> m_sections;
    std::optional<uint32_t> m_section_count;
    std::vector<uint8_t> m_trailing;
};

}
