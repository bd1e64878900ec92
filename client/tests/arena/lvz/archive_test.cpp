/*
 * Tests LvzReader, which turns an archive of sections, each raw or zlib-deflated and some holding
 * object and image definition blocks, into an LvzContainer of objects, images and files, or into
 * an LvzError, together with warnings. read() drives advance() with a fresh budget on each call
 * until a result comes back, and read_ok() expects success with given warnings. LvzBuilder and the
 * lvz_definition_block helpers assemble the inputs byte by byte. The cases cover refused archives,
 * the equal-size inflation rule, and the caps per section, per archive, per byte limit and per
 * object count. They also cover object field decoding, definition faults that only warn, logging,
 * sliced reads matching whole reads, and a seeded mutation run.
 */
#include "lvz/archive.h"

#include "support/byte_mutator.h"
#include "support/log_capture.h"
#include "support/lvz_builder.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

namespace quellix::lvz {
namespace {

using test::LvzBuilder;
using test::LvzImageEntry;
using test::LvzObjectWords;
using test::LvzSectionParts;

// The bytes of a literal, embedded zero bytes included (without the final one).
template <std::size_t N>
std::vector<uint8_t> bytes_of(char const (&text)[N])
{
    // N counts the literal's final zero, so N - 1 drops only that byte. "PAXL\1\0\0" gives 7
    // bytes, with its embedded zeros kept.
    return { text, text + N - 1 };
}

// This is what one read ends with: the container or the error, plus the warnings gathered on the
// way. Tests compare those warnings even when the read fails.
struct Read {
    Result<LvzContainer, LvzError> result;
    std::vector<LvzWarning> warnings;
};

// Reads the whole archive, in slices of `slice` bytes of work (everything at once by default).
Read read(std::span<uint8_t const> bytes, std::size_t slice = SIZE_MAX, LvzReader::Limits limits = {})
{
    // advance() takes the budget by reference and lowers it by what it spends, returning nothing
    // until the archive is done. Refilling it to `slice` on each call bounds the work per call,
    // and SIZE_MAX lets a single call do it all.
    LvzReader reader(bytes, limits);
    while (true) {
        std::size_t budget = slice;
        if (auto done = reader.advance(budget))
            return { std::move(*done), reader.warnings() };
    }
}

LvzContainer read_ok(std::vector<uint8_t> const& bytes, std::vector<LvzWarning> const& expected_warnings = {})
{
    auto r = read(bytes);
    // On failure the error's text goes into the message. An empty container is returned so that
    // the calling test carries on after the non-fatal check.
    EXPECT_TRUE(r.result.has_value()) << (r.result ? "" : to_string(r.result.error()));
    EXPECT_EQ(r.warnings, expected_warnings);
    return r.result ? std::move(r.result).value() : LvzContainer {};
}

// The declared decompressed and stored sizes are set apart from the data, so a test can make them
// disagree with the data or with each other. Magic and name termination keep LvzSectionParts'
// defaults.
LvzSectionParts section(uint32_t decompressed, uint32_t stored, std::vector<uint8_t> data, std::string name = "f.bmp")
{
    LvzSectionParts parts;
    parts.decompressed_size = decompressed;
    parts.stored_size = stored;
    parts.name = std::move(name);
    parts.data = std::move(data);
    return parts;
}

// The 12-byte head of a definition block announcing `objects` objects and one image.
std::vector<uint8_t> lvz_definition_block_header(std::size_t objects)
{
    // A whole block with no objects and no images is built only for its head, which carries the
    // counts given here. Resizing it to 12 bytes drops the rest, so callers append their own
    // entries.
    auto block = test::lvz_definition_block({}, {}, "PXZ1", static_cast<uint32_t>(objects), 1);
    block.resize(12);
    return block;
}

TEST(LvzArchive, ErrorTexts)
{
    EXPECT_EQ(to_string(LvzError::UnexpectedEndOfFile), "Unexpected end of file");
    EXPECT_EQ(to_string(LvzError::InvalidHeader), "Invalid header");
    EXPECT_EQ(to_string(LvzError::InvalidSectionHeader), "Invalid section header");
    EXPECT_EQ(to_string(LvzError::InvalidCompression), "Invalid compression");
    EXPECT_EQ(to_string(LvzError::TooManyObjects), "Too many objects");
    EXPECT_EQ(to_string(LvzError::TooLarge), "Too large");
}

TEST(LvzArchive, RefusedArchives)
{
    std::vector<uint8_t> const picture(300, 0x42);
    auto const deflated = test::zlib_compress(picture);
    // Cutting six bytes from the end leaves a stream that cannot finish inflating to its 300
    // bytes.
    std::vector<uint8_t> truncated_stream(deflated.begin(), deflated.end() - 6);
    // A lone 0xC3 starts a two-byte UTF-8 sequence that never gets its second byte.
    std::vector<uint8_t> bad_name_section = LvzBuilder().section(section(3, 3, { 1, 2, 3 }, "bad\xC3")).bytes();

    LvzSectionParts wrong_magic = section(3, 3, { 1, 2, 3 });
    std::memcpy(wrong_magic.magic, "PAXM", 4);
    LvzSectionParts unterminated = section(0, 0, {}, "name");
    unterminated.name_terminated = false;
    LvzSectionParts wrong_magic_unterminated = unterminated;
    std::memcpy(wrong_magic_unterminated.magic, "XXXX", 4);

    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        LvzError error;
        std::vector<LvzWarning> warnings;
    };
    // A bad or unterminated name gives UnexpectedEndOfFile, and it is found before the section
    // magic is checked. A missing or short section header adds a SectionHeaderShort warning to its
    // error. A declared size past MAX_SECTION_BYTES, or a stream inflating past or short of its
    // declared size, gives InvalidCompression. A good section before a bad one does not save the
    // archive.
    Case const cases[] = {
        { "empty", {}, LvzError::UnexpectedEndOfFile, {} },
        { "seven bytes", bytes_of("PAXL\1\0\0"), LvzError::UnexpectedEndOfFile, {} },
        { "wrong magic", bytes_of("PAXM\0\0\0\0"), LvzError::InvalidHeader, {} },
        { "a section announced but missing", LvzBuilder().section_count(1).bytes(), LvzError::UnexpectedEndOfFile,
            { LvzWarning::SectionHeaderShort } },
        { "fifteen header bytes", LvzBuilder().section_count(1).trailing(std::vector<uint8_t>(15, 0)).bytes(),
            LvzError::UnexpectedEndOfFile, { LvzWarning::SectionHeaderShort } },
        { "a name without its zero byte", LvzBuilder().section(unterminated).bytes(), LvzError::UnexpectedEndOfFile,
            {} },
        { "a name that is not UTF-8", bad_name_section, LvzError::UnexpectedEndOfFile, {} },
        { "a bad name comes before a bad magic", LvzBuilder().section(wrong_magic_unterminated).bytes(),
            LvzError::UnexpectedEndOfFile, {} },
        { "section magic", LvzBuilder().section(wrong_magic).bytes(), LvzError::InvalidSectionHeader, {} },
        { "stored size past the end", LvzBuilder().section(section(10, 10, { 1, 2, 3 })).bytes(),
            LvzError::UnexpectedEndOfFile, {} },
        { "sizes differ, not zlib", LvzBuilder().section(section(4, 3, { 1, 2, 3 })).bytes(),
            LvzError::InvalidCompression, {} },
        { "sizes differ, stream cut short",
            LvzBuilder()
                .section(section(300, static_cast<uint32_t>(truncated_stream.size()), truncated_stream))
                .bytes(),
            LvzError::InvalidCompression, {} },
        { "inflates past the declared size",
            LvzBuilder().section(section(299, static_cast<uint32_t>(deflated.size()), deflated)).bytes(),
            LvzError::InvalidCompression, {} },
        { "declared past the section cap",
            LvzBuilder()
                .section(section(
                    static_cast<uint32_t>(MAX_SECTION_BYTES + 1), static_cast<uint32_t>(deflated.size()), deflated))
                .bytes(),
            LvzError::InvalidCompression, {} },
        { "a good section, then a bad one",
            LvzBuilder().raw_section("a.bmp", 0, picture).section(section(4, 3, { 1, 2, 3 })).bytes(),
            LvzError::InvalidCompression, {} },
        { "a huge section count", LvzBuilder().raw_section("a.bmp", 0, picture).section_count(0xFFFF'FFFF).bytes(),
            LvzError::UnexpectedEndOfFile, { LvzWarning::SectionHeaderShort } },
    };
    // Warnings are compared as well as errors, so each case fixes exactly which warnings a failed
    // read leaves.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const r = read(c.bytes);
        ASSERT_FALSE(r.result.has_value());
        EXPECT_EQ(r.result.error(), c.error);
        EXPECT_EQ(r.warnings, c.warnings);
    }
}

TEST(LvzArchive, EmptyArchiveIsAccepted)
{
    // An archive with a header and no sections reads to an empty container.
    auto const container = read_ok(LvzBuilder().bytes());
    EXPECT_TRUE(container.objects.empty());
    EXPECT_TRUE(container.images.empty());
    EXPECT_TRUE(container.files.empty());
}

TEST(LvzArchive, EmbeddedFilesRawAndDeflated)
{
    std::vector<uint8_t> const picture { 'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8 };
    std::vector<uint8_t> zeros(100'000, 0);
    zeros[5000] = 9;
    // The nameless section with file time 12345 is still kept as a file with an empty name. Files
    // keep the order of their sections.
    auto const container = read_ok(LvzBuilder()
                                       .raw_section("raw.bmp", 0, picture)
                                       .deflated_section("big.bmp", 0, zeros)
                                       .raw_section("", 12345, picture) // nameless, but a file time: a file
                                       .bytes());
    ASSERT_EQ(container.files.size(), 3u);
    EXPECT_EQ(container.files[0].name, "raw.bmp");
    EXPECT_EQ(container.files[0].bytes, picture);
    EXPECT_EQ(container.files[1].name, "big.bmp");
    EXPECT_EQ(container.files[1].bytes, zeros);
    EXPECT_EQ(container.files[2].name, "");
    EXPECT_EQ(container.files[2].bytes, picture);
}

// With equal sizes the data is tried as a zlib stream and kept only when it inflates to exactly that size.
TEST(LvzArchive, EqualSizesInflateOnlyToExactlyThatSize)
{
    std::vector<uint8_t> const content(1000, 'z');
    auto padded = test::zlib_compress(content);
    // Padding the stream to the content's size makes the stored and decompressed sizes equal, so
    // the reader tries it as zlib. It inflates to the declared 1000 bytes, and the inflated
    // content is kept.
    padded.resize(content.size(), 0xEE); // bytes after the stream's end are not read
    auto const exact = read_ok(LvzBuilder().raw_section("a.bin", 0, padded).bytes());
    ASSERT_EQ(exact.files.size(), 1u);
    EXPECT_EQ(exact.files[0].bytes, content);

    std::vector<uint8_t> const short_content(500, 'z');
    auto other_size = test::zlib_compress(short_content);
    // This stream inflates to 500 bytes, not the declared 1000, so the section's stored bytes are
    // kept as they are, padding included.
    other_size.resize(1000, 0xEE);
    auto const kept = read_ok(LvzBuilder().raw_section("b.bin", 0, other_size).bytes());
    ASSERT_EQ(kept.files.size(), 1u);
    EXPECT_EQ(kept.files[0].bytes, other_size);

    std::vector<uint8_t> const not_zlib { 1, 2, 3, 4 };
    // Bytes that are not a zlib stream at all are also kept raw.
    EXPECT_EQ(read_ok(LvzBuilder().raw_section("c.bin", 0, not_zlib).bytes()).files[0].bytes, not_zlib);
}

TEST(LvzArchive, AStreamEndingBeforeTheDeclaredSizeKeepsWhatItInflatesTo)
{
    std::vector<uint8_t> const content(200, 'q');
    auto const stream = test::zlib_compress(content);
    // The declared size is 5000, but the stream ends after 200 bytes. Those 200 are kept without
    // error, unlike the stream cut mid-way in RefusedArchives.
    auto const container
        = read_ok(LvzBuilder().section(section(5000, static_cast<uint32_t>(stream.size()), stream)).bytes());
    ASSERT_EQ(container.files.size(), 1u);
    EXPECT_EQ(container.files[0].bytes, content);
}

// Sections that each stay within their own cap cannot together make an archive of a few hundred KB inflate to
// gigabytes: what the archive inflates to in all is capped too.
TEST(LvzArchive, AllSectionsTogetherInflateToAtMostTheArchiveCap)
{
    // 64 sections of 1 MiB each fill the cap from an archive of a few dozen KB.
    constexpr std::size_t piece = std::size_t { 1 } << 20;
    constexpr std::size_t pieces = MAX_ARCHIVE_INFLATED_BYTES / piece;
    auto const stream = test::zlib_compress(std::vector<uint8_t>(piece, 0));
    // One compressed 1 MiB zero section is repeated pieces times. Zeros deflate so well that the
    // archive stays under the 200 KiB checked below.
    auto const piece_section = section(static_cast<uint32_t>(piece), static_cast<uint32_t>(stream.size()), stream);
    std::vector<uint8_t> const small(1000, 'z');
    auto const small_stream = test::zlib_compress(small);
    auto padded = small_stream; // equal sizes: inflated only when that gives exactly the declared size
    padded.resize(small.size(), 0);

    struct Case {
        char const* name;
        std::optional<LvzSectionParts> last;
        bool accepted;
    };
    // A raw section of equal sizes that is not zlib adds nothing inflated, so the archive stays
    // within the cap. One more deflated section, or an equal-size one that does inflate, goes past
    // the cap and fails as InvalidCompression.
    Case const cases[] = {
        { "exactly the cap", std::nullopt, true },
        { "raw bytes on top do not count", section(1000, 1000, std::vector<uint8_t>(1000, 1)), true },
        { "one more deflated section",
            section(static_cast<uint32_t>(small.size()), static_cast<uint32_t>(small_stream.size()), small_stream),
            false },
        { "one more section of equal sizes",
            section(static_cast<uint32_t>(small.size()), static_cast<uint32_t>(small.size()), padded), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LvzBuilder builder;
        for (std::size_t i = 0; i < pieces; ++i)
            builder.section(piece_section);
        if (c.last)
            builder.section(*c.last);
        auto const archive = builder.bytes();
        // The archive's own size stays small; only its inflated total trips the cap.
        ASSERT_LT(archive.size(), std::size_t { 200 } << 10);
        auto const r = read(archive);
        if (c.accepted) {
            ASSERT_TRUE(r.result.has_value());
            EXPECT_EQ(r.result->files.size(), pieces + (c.last ? 1 : 0));
        } else {
            ASSERT_FALSE(r.result.has_value());
            EXPECT_EQ(to_string(r.result.error()), "Invalid compression");
        }
    }
}

// What an archive holds is counted as its sections are kept, inflated or stored: one that would hold more than the
// reader's byte limit (what its arena has left) is refused as too large, a deflated section as soon as its inflation
// passes the limit. A stream that passes its own declared size first is still an invalid stream.
TEST(LvzArchive, AnArchiveHoldingMoreThanItsByteLimitIsRefusedAsTooLarge)
{
    std::vector<uint8_t> const zeros(100'000, 0);
    auto const stream = test::zlib_compress(zeros);
    auto const deflated = LvzBuilder().deflated_section("z.bmp", 0, zeros).bytes();
    auto const stored = LvzBuilder().raw_section("r.bmp", 0, zeros).bytes();
    auto const past_declared
        = LvzBuilder().section(section(1000, static_cast<uint32_t>(stream.size()), stream)).bytes();
    struct Case {
        char const* why;
        std::vector<uint8_t> const& archive;
        std::size_t limit;
        std::optional<LvzError> error;
    };
    // The limit sits at the zeros' 100,000 bytes or one below, for deflated and stored sections
    // alike. The last case declares 1000 bytes for a stream that inflates to 100,000. It passes
    // its declared size before the 50,000 limit, so the error is InvalidCompression rather than
    // TooLarge.
    Case const cases[] = {
        { "deflated, exactly the limit", deflated, zeros.size(), std::nullopt },
        { "deflated, one byte past it", deflated, zeros.size() - 1, LvzError::TooLarge },
        { "stored, exactly the limit", stored, zeros.size(), std::nullopt },
        { "stored, one byte past it", stored, zeros.size() - 1, LvzError::TooLarge },
        { "past its declared size before the limit", past_declared, 50'000, LvzError::InvalidCompression },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Slices of 4096 spread the deflated section's inflation over many calls, so the limit is
        // checked while inflation goes on.
        auto const r = read(c.archive, 4096, { .bytes = c.limit });
        if (!c.error) {
            ASSERT_TRUE(r.result.has_value());
            EXPECT_EQ(r.result->files.at(0).bytes, zeros);
        } else {
            ASSERT_FALSE(r.result.has_value());
            EXPECT_EQ(r.result.error(), *c.error);
        }
    }
}

// A definition block of `count` copies of one map object and one image, as a zone might deflate it.
std::vector<uint8_t> repeated_objects_block(std::size_t count)
{
    // The block is a head announcing `count` objects and one image, then the objects, then the
    // image entry cut from a second block past that block's 12-byte head.
    auto block = lvz_definition_block_header(count);
    auto const object = test::encode_lvz_object(LvzObjectWords::map_object(1, 100, 100, 0));
    for (std::size_t i = 0; i < count; ++i)
        block.insert(block.end(), object.begin(), object.end());
    auto const image = test::lvz_definition_block({}, { { 1, 1, 0, "pic.png" } });
    block.insert(block.end(), image.begin() + 12, image.end());
    return block;
}

// Each definition builds at most one object, and an arena holds at most MAX_LVZ_OBJECTS: an archive defining more,
// in one block or over several, is refused as soon as its reading passes the bound. Definitions of one object over
// and over deflate a thousandfold: 300,000 of them to about 3 KB.
TEST(LvzArchive, AnArchiveDefiningMoreObjectsThanAnArenaHoldsIsRefused)
{
    struct Case {
        char const* why;
        std::vector<std::size_t> blocks;
        bool accepted;
    };
    // The bound holds across blocks: MAX_LVZ_OBJECTS - 5 plus 5 passes, and plus 6 fails. 300,000
    // objects in one block fail even though the archive is under 20 KiB.
    Case const cases[] = {
        { "exactly the bound", { MAX_LVZ_OBJECTS }, true },
        { "the bound over two blocks", { MAX_LVZ_OBJECTS - 5, 5 }, true },
        { "one past the bound over two blocks", { MAX_LVZ_OBJECTS - 5, 6 }, false },
        { "300,000 in one block", { 300'000 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        LvzBuilder builder;
        for (std::size_t count : c.blocks)
            builder.definitions(repeated_objects_block(count));
        auto const archive = builder.bytes();
        EXPECT_LT(archive.size(), std::size_t { 20 } << 10);
        auto const r = read(archive);
        if (c.accepted) {
            ASSERT_TRUE(r.result.has_value());
            // Both accepted cases add up to exactly MAX_LVZ_OBJECTS objects.
            EXPECT_EQ(r.result->objects.size(), MAX_LVZ_OBJECTS);
        } else {
            ASSERT_FALSE(r.result.has_value());
            EXPECT_EQ(r.result.error(), LvzError::TooManyObjects);
        }
    }
}

TEST(LvzArchive, ObjectAndImageDefinitions)
{
    // The first block holds one map object, one screen object and two images. The second block has
    // another magic and adds one object and no images, appended after the first block's entries.
    auto const block = test::lvz_definition_block(
        {
            LvzObjectWords::map_object(7, -100, 250, 1, 3, 50, 2),
            LvzObjectWords::screen_object(8, 1, -20, 2, 30, 0, 7, 0xABC, 4),
        },
        {
            { 4, 2, 80, "anim.bmp" },
            { 1, 1, 0, "still.png" },
        });
    auto const container = read_ok(
        LvzBuilder()
            .definitions(block)
            .definitions(test::lvz_definition_block({ LvzObjectWords::map_object(9, 0, 0, 0) }, {}, "PXZ2"), true)
            .bytes());
    ASSERT_EQ(container.objects.size(), 3u);
    // The map object gets anchor 12 on both axes, while the screen object keeps the anchors it was
    // given.
    EXPECT_EQ(container.objects[0],
        (ObjectDefinition { .id = 7,
            .is_map_object = true,
            .x = -100,
            .y = 250,
            .horizontal_anchor = 12,
            .vertical_anchor = 12,
            .image = 1,
            .layer = base::Layer::Balls,
            .display_time = 50,
            .display_mode = LvzDisplayMode::EveryRebuild }));
    EXPECT_EQ(container.objects[1],
        (ObjectDefinition { .id = 8,
            .is_map_object = false,
            .x = -20,
            .y = 30,
            .horizontal_anchor = 1,
            .vertical_anchor = 2,
            .image = 0,
            .layer = base::Layer::Top,
            .display_time = 0xABC,
            .display_mode = LvzDisplayMode::OwnDeath }));
    EXPECT_EQ(container.objects[2].id, 9);
    ASSERT_EQ(container.images.size(), 2u);
    EXPECT_EQ(container.images[0], (ImageDefinition { 4, 2, 80, "anim.bmp" }));
    EXPECT_EQ(container.images[1], (ImageDefinition { 1, 1, 0, "still.png" }));
    EXPECT_TRUE(container.files.empty());
}

TEST(LvzArchive, DecodingObjectFields)
{
    struct Case {
        char const* name;
        LvzObjectWords raw;
        int16_t x;
        uint8_t horizontal_anchor;
        uint16_t display_time;
        LvzDisplayMode display_mode;
    };
    // The screen x word keeps its anchor in the low nibble and a 12-bit signed offset above it.
    // 0xFFF3 is anchor 3, offset 0xFFF = -1, and 0x800B is anchor 11, offset -2048. On a screen
    // object, nibbles 12 and 13 read as anchor 0. Bit 0 of the id word marks a map object
    // (0x0011), whose x is the whole signed 16-bit word with anchor 12. The display word's low 12
    // bits are the time, and its top nibble picks the mode: 7 and 15 both give ZoneOnly, and 4
    // gives OwnDeath.
    Case const cases[] = {
        { "screen x 0xFFF3: anchor 3, offset -1", { 0x0010, 0xFFF3, 0, 0, 0, 0 }, -1, 3, 0, LvzDisplayMode::Visible },
        { "anchor nibble 13 counts as 0", { 0x0010, 0x005D, 0, 0, 0, 0 }, 5, 0, 0, LvzDisplayMode::Visible },
        { "anchor nibble 11 stays", { 0x0010, 0x800B, 0, 0, 0, 0 }, -2048, 11, 0, LvzDisplayMode::Visible },
        { "anchor nibble 12 on a screen object is 0", { 0x0010, 0x000C, 0, 0, 0, 0 }, 0, 0, 0,
            LvzDisplayMode::Visible },
        { "map x 0x8000", { 0x0011, 0x8000, 0, 0, 0, 0 }, -32768, 12, 0, LvzDisplayMode::Visible },
        { "display 0x7ABC: mode 5, time 0xABC", { 0x0010, 0, 0, 0, 0, 0x7ABC }, 0, 0, 0xABC, LvzDisplayMode::ZoneOnly },
        { "display 0x4FFF: mode 4", { 0x0010, 0, 0, 0, 0, 0x4FFF }, 0, 0, 0xFFF, LvzDisplayMode::OwnDeath },
        { "display 0xF000: mode 5, unlimited", { 0x0010, 0, 0, 0, 0, 0xF000 }, 0, 0, 0, LvzDisplayMode::ZoneOnly },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const bytes = test::encode_lvz_object(c.raw);
        // The decoder takes exactly one 10-byte definition, the size of each object in a block.
        auto const object = decode_object_definition(std::span<uint8_t const, 10>(bytes.data(), 10));
        EXPECT_EQ(object.id, c.raw.id_word >> 1);
        EXPECT_EQ(object.x, c.x);
        EXPECT_EQ(object.horizontal_anchor, c.horizontal_anchor);
        EXPECT_EQ(object.display_time, c.display_time);
        EXPECT_EQ(object.display_mode, c.display_mode);
    }

    // The levels by their depths, which are their numbers; a layer past the table's end is the top level.
    constexpr float levels[] = { 0, 2, 4, 7, 9, 12, 14, 18, 18, 18 };
    for (uint8_t layer = 0; layer < 10; ++layer)
        EXPECT_EQ(base::layer_depth(draw_level_of_layer(layer)), levels[layer]) << int { layer };
    EXPECT_EQ(draw_level_of_layer(255), base::Layer::Top);
}

TEST(LvzArchive, BadDefinitionBlocksLoseOnlyWhatFollowsTheFault)
{
    auto const object = LvzObjectWords::map_object(1, 10, 10, 0);
    auto short_objects = test::lvz_definition_block({ object, object, object }, { { 1, 1, 0, "x.bmp" } });
    short_objects.resize(12 + 25); // three announced, two and a half present
    auto bad_image_name = test::lvz_definition_block({ object }, { { 1, 1, 0, "ok.bmp" }, { 1, 1, 0, "bad\xFF" } });
    auto cut_image = test::lvz_definition_block({}, { { 1, 1, 0, "ok.bmp" }, { 2, 2, 0, "gone.bmp" } });
    // Cutting 10 bytes from the end leaves the second image entry incomplete.
    cut_image.resize(cut_image.size() - 10);

    struct Case {
        char const* name;
        std::vector<uint8_t> block;
        std::size_t objects;
        std::size_t images;
        LvzWarning warning;
    };
    // Each fault keeps the entries before it. A cut-short object list keeps two of three objects,
    // and a bad second name keeps the object and the first image. A huge count keeps the object or
    // image actually present, while a short head or wrong magic keeps nothing. Each raises one
    // warning and no error.
    Case const cases[] = {
        { "shorter than its header", bytes_of("PXZ1\0\0\0\0\0\0\0"), 0, 0, LvzWarning::InvalidDefinition },
        { "wrong magic", test::lvz_definition_block({ object }, {}, "PXZ3"), 0, 0, LvzWarning::InvalidDefinition },
        { "objects cut short", short_objects, 2, 0, LvzWarning::InvalidObjectDefinition },
        { "a huge object count", test::lvz_definition_block({ object }, {}, "PXZ1", 0xFFFF'FFFF), 1, 0,
            LvzWarning::InvalidObjectDefinition },
        { "an image name that is not UTF-8", bad_image_name, 1, 1, LvzWarning::InvalidImageDefinition },
        { "an image cut short", cut_image, 0, 1, LvzWarning::InvalidImageDefinition },
        { "a huge image count", test::lvz_definition_block({}, { { 1, 1, 0, "a" } }, "PXZ2", 0, 0xFFFF'FFFF), 0, 1,
            LvzWarning::InvalidImageDefinition },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A good file after the bad block is still read: the warning does not fail the archive.
        auto const container
            = read_ok(LvzBuilder().definitions(c.block).raw_section("after.bmp", 0, c.block).bytes(), { c.warning });
        EXPECT_EQ(container.objects.size(), c.objects);
        EXPECT_EQ(container.images.size(), c.images);
        EXPECT_EQ(container.files.size(), 1u);
    }
}

TEST(LvzArchive, WarningsAreLoggedUnderTheArchivesTarget)
{
    test::LogCapture log;
    // The unrecognized definitions magic raises one warning without failing the read. The final
    // count of two lines shows that the reads themselves log nothing, only log_lvz_warnings does.
    auto const archive = LvzBuilder()
                             .definitions(test::lvz_definition_block({}, {}, "NOPE"))
                             .raw_section("a.bmp", 0, std::vector<uint8_t> { 1 })
                             .bytes();
    auto const parsed = read(archive);
    ASSERT_TRUE(parsed.result.has_value());
    EXPECT_EQ(parsed.result->files.size(), 1u);
    log_lvz_warnings(parsed.warnings);
    EXPECT_EQ(log.count("quellix::lvz", "Invalid LvzSection definition"), 1u);

    // Two sections are announced and none are present, so the error comes with the short-header
    // warning, whose text is logged under the same target.
    auto const failed = read(LvzBuilder().section_count(2).bytes());
    ASSERT_FALSE(failed.result.has_value());
    EXPECT_EQ(failed.result.error(), LvzError::UnexpectedEndOfFile);
    log_lvz_warnings(failed.warnings);
    EXPECT_EQ(log.count("quellix::lvz", "LvzSectionHeader: Not enough data in section"), 1u);
    EXPECT_EQ(log.lines().size(), 2u);
}

// An archive read a slice at a time gives what it gives read at once, each call spending about its budget: a
// section's inflation is spread over as many calls as its size asks, and a definition block past the object limit
// is refused once its definitions pass it, long before the block is inflated. The reader ends once and then gives
// nothing more.
TEST(LvzArchive, SlicesReadWhatAWholeReadReadsAtABoundedCostEach)
{
    // The picture is 3 MiB of zeros with a byte set every 4099 positions. Deflated, it must spread
    // its inflation over about 48 slices of 64 KiB.
    std::vector<uint8_t> picture(3 << 20, 0);
    for (std::size_t i = 0; i < picture.size(); i += 4099)
        picture[i] = static_cast<uint8_t>(i);
    auto const definitions = test::lvz_definition_block(
        { LvzObjectWords::map_object(1, 5, 5, 0), LvzObjectWords::screen_object(2, 3, -4, 11, 8, 1, 6) },
        { { 1, 1, 0, "p.bmp" } });
    // The archive holds definitions, the picture deflated, and the definitions again stored raw as
    // a file.
    auto const archive = LvzBuilder()
                             .definitions(definitions, true)
                             .deflated_section("p.bmp", 0, picture)
                             .raw_section("q.bmp", 0, definitions)
                             .bytes();
    constexpr std::size_t SLICE = 64 << 10;
    auto const whole = read(archive);
    ASSERT_TRUE(whole.result.has_value());
    LvzReader reader(archive, {});
    std::optional<Result<LvzContainer, LvzError>> done;
    std::size_t calls = 0;
    while (!done) {
        std::size_t budget = SLICE;
        done = reader.advance(budget);
        ++calls;
    }
    ASSERT_TRUE(done->has_value());
    EXPECT_EQ((*done)->objects, whole.result->objects);
    EXPECT_EQ((*done)->images, whole.result->images);
    ASSERT_EQ((*done)->files.size(), 2u);
    EXPECT_EQ((*done)->files[0].bytes, picture);
    EXPECT_EQ((*done)->files[1].bytes, definitions);
    // Since 3 MiB inflates at no more than 64 KiB a call, at least 48 calls are needed. The upper
    // bound adds the archive's own bytes in slices plus a few calls for headers and definitions.
    EXPECT_GE(calls, picture.size() / SLICE) << "the picture took as many calls as its size asks";
    EXPECT_LE(calls, picture.size() / SLICE + archive.size() / SLICE + 4);
    std::size_t budget = SLICE;
    // A reader that has returned its result gives nothing more.
    EXPECT_FALSE(reader.advance(budget).has_value()) << "ended once";

    // 10 MB of definitions from an archive of about 10 KB, against the limit of what the arena has left: refused
    // after inflating not much more than the definitions the limit allows.
    constexpr std::size_t LEFT = 1000;
    // A million repeated definitions deflate to under 20 KiB.
    auto const bomb = LvzBuilder().definitions(repeated_objects_block(1'000'000)).bytes();
    ASSERT_LT(bomb.size(), std::size_t { 20 } << 10);
    LvzReader counting(bomb, { .objects = LEFT });
    std::size_t spent = 0;
    done.reset();
    while (!done) {
        budget = SLICE;
        done = counting.advance(budget);
        // advance() lowers the budget by what it spent, so SLICE - budget is the cost of one call.
        spent += SLICE - budget;
    }
    ASSERT_FALSE(done->has_value());
    EXPECT_EQ(done->error(), LvzError::TooManyObjects);
    // The work done before refusal is bounded by 1000 definitions' worth, at most two slices of
    // overshoot, and the archive's own bytes.
    EXPECT_LT(spent, LEFT * OBJECT_DEFINITION_BYTES + 2 * SLICE + bomb.size());
    // A limit above MAX_LVZ_OBJECTS does not raise the bound, so a million definitions are still
    // refused.
    EXPECT_EQ(read(bomb, SIZE_MAX, { .objects = 2'000'000 }).result.error(), LvzError::TooManyObjects)
        << "never more than MAX_LVZ_OBJECTS definitions whatever the limit";
}

// Fixed-seed mutations of valid archives: every input reads to a container or an error, without a crash, the same
// read at once or in slices of a random size, and what a container holds stays within what its bytes can inflate to
// (zlib's ratio is below 1100:1). QUELLIX_TEST_MUTATIONS sets a longer run.
TEST(LvzArchive, MutationRun)
{
    // 2 MiB of zeros with one set byte gives a large inflation from a small stream.
    std::vector<uint8_t> big(2 << 20, 0);
    big[12345] = 1;
    auto const definitions = test::lvz_definition_block(
        { LvzObjectWords::map_object(1, 5, 5, 0, 2, 10, 1), LvzObjectWords::screen_object(2, 3, -4, 11, 8, 1, 6) },
        { { 2, 2, 40, "a.bmp" }, { 1, 1, 0, "b.bmp" } });
    std::vector<std::vector<uint8_t>> const seeds {
        LvzBuilder().definitions(definitions).raw_section("a.bmp", 0, definitions).bytes(),
        LvzBuilder().deflated_section("big.bin", 1, big).definitions(definitions, true).bytes(),
        LvzBuilder().definitions(definitions).deflated_section("c.bmp", 0, std::vector<uint8_t>(3000, 7)).bytes(),
    };
    // A fixed seed makes every run mutate the same way, so a failing iteration can be replayed by
    // its number.
    test::ByteMutator mutator(0x1f2e'3d4c);
    std::size_t const iterations = test::mutation_iterations(300);
    for (std::size_t i = 0; i < iterations; ++i) {
        auto const& seed = seeds[mutator.below(seeds.size())];
        auto const input = mutator.mutate(seed);
        auto const whole = read(input);
        // The slice is 1 to 100,000 bytes of work, so call boundaries fall at many different
        // points of the archive.
        auto const sliced = read(input, 1 + mutator.below(100'000));
        ASSERT_EQ(sliced.warnings, whole.warnings) << "iteration " << i;
        // Whole and sliced reads must agree on warnings and on success before anything else is
        // compared.
        ASSERT_EQ(sliced.result.has_value(), whole.result.has_value()) << "iteration " << i;
        auto const& container = whole.result;
        if (!container) {
            EXPECT_EQ(sliced.result.error(), container.error()) << "iteration " << i;
            continue;
        }
        EXPECT_EQ(sliced.result->objects, container->objects) << "iteration " << i;
        ASSERT_EQ(sliced.result->files.size(), container->files.size()) << "iteration " << i;
        // held counts what the container keeps: each object at its definition size, each file's
        // bytes, and the length of each image name.
        std::size_t held = container->objects.size() * OBJECT_DEFINITION_BYTES;
        for (auto const& file : container->files) {
            ASSERT_LE(file.bytes.size(), MAX_SECTION_BYTES);
            held += file.bytes.size();
        }
        for (auto const& image : container->images)
            held += image.file_name.size();
        // Both bounds must hold: 1100 times the input for zlib's best ratio, and the archive cap
        // plus the input for stored bytes that are not inflated.
        ASSERT_LE(held, 1100 * input.size()) << "iteration " << i;
        ASSERT_LE(held, MAX_ARCHIVE_INFLATED_BYTES + input.size()) << "iteration " << i;
    }
}

}
}
