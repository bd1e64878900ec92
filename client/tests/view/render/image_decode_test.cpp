/*
 * Tests how picture bytes turn into RGBA images and where that path refuses. Pictures are built in
 * memory with the test encoders or the hostile_pictures helpers, passed through
 * sniff_image_format, decode_image, decode_tileset, tileset_layers or import_custom_graphic, and
 * compared texel by texel or by error kind and declared size. Refusal cases wrap the decode in an
 * AllocationCounter to show that a header promising a huge picture is turned away before any
 * buffer of that size is made. The tileset and custom-graphic tests then check what the game layer
 * keeps or reports once a picture has been decoded or refused.
 */
#include "assets/embedded_assets.h"
#include "render/custom_graphics.h"
#include "render/image_decode.h"
#include "render/image_files.h"
#include "render/image_texels.h"
#include "render/map_tiles.h"
#include "support/allocation_counter.h"
#include "support/hostile_pictures.h"

#include <gtest/gtest.h>

namespace quellix::render {
namespace {

// The bytes of a literal, NULs included.
template <std::size_t N>
std::vector<uint8_t> bytes_of(char const (&text)[N])
{
    // N counts the terminating NUL the literal adds, so N - 1 drops only that one, while NULs
    // written inside the literal stay; "hello" has N = 6 and yields 5 bytes.
    return { text, text + N - 1 };
}

// Base colour {10, 20, 30, 255}, with every texel whose x + y is even carrying its own coordinates
// in red and green; for checker(3, 2), (0, 0) is {0, 0, 200, 255}, (1, 0) is the base and (1, 1)
// is {1, 1, 200, 255}, so a swapped row or column shows up as a changed texel.
RgbaImage checker(uint32_t width, uint32_t height)
{
    RgbaImage image = RgbaImage::filled(width, height, { 10, 20, 30, 255 });
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if ((x + y) % 2 == 0)
                test::set_texel(image, x, y, { static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200, 255 });
        }
    }
    return image;
}

// Each case goes through sniff_image_format only; WebP is known as a picture the decoder does not
// read (OtherImage), while plain text and an empty vector are both NotImage.
TEST(ImageDecode, FormatsAreRecognisedByTheirContent)
{
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        ImageFormat format;
    };
    Case const cases[] = {
        { "png", test::encode_png(checker(3, 2)), ImageFormat::Png },
        { "bmp", test::encode_bmp(checker(3, 2)), ImageFormat::Bmp },
        { "jpeg", test::encode_jpeg(checker(3, 2)), ImageFormat::Jpeg },
        { "gif", bytes_of("GIF89a\x01\x00"), ImageFormat::Gif },
        { "webp", bytes_of("RIFF\x10\x00\x00\x00WEBPVP8 "), ImageFormat::OtherImage },
        { "text", bytes_of("hello"), ImageFormat::NotImage },
        { "nothing", {}, ImageFormat::NotImage },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniff_image_format(c.bytes), c.format);
    }
}

TEST(ImageDecode, PngBmpAndJpegDecodeToRgba)
{
    auto const image = checker(5, 4);
    auto const png = decode_image(test::encode_png(image), OUTSIDE_IMAGE_LIMITS);
    ASSERT_TRUE(png) << to_string(png.error());
    EXPECT_EQ(png->pixels, image.pixels);
    auto const bmp = decode_image(test::encode_bmp(image), OUTSIDE_IMAGE_LIMITS);
    ASSERT_TRUE(bmp) << to_string(bmp.error());
    // encode_bmp writes rows bottom-up under a positive height, so equal pixel vectors show that
    // the decoder flips them back.
    EXPECT_EQ(bmp->pixels, image.pixels) << "rows come back top to bottom";
    auto const jpeg
        = decode_image(test::encode_jpeg(RgbaImage::filled(8, 8, { 200, 40, 40, 255 })), OUTSIDE_IMAGE_LIMITS);
    ASSERT_TRUE(jpeg) << to_string(jpeg.error());
    EXPECT_EQ(jpeg->width, 8u);
    // JPEG is lossy, so only the red channel of one inner texel of the flat picture is compared,
    // within 6.
    EXPECT_NEAR(jpeg->texel(4, 4)[0], 200, 6);
}

TEST(ImageDecode, EveryFormOfPngAndJpegDecodesToRgba)
{
    // Texels every form can carry exactly: grey levels (grey forms), or opaque colours with see-through black.
    RgbaImage colours = checker(9, 7);
    // The one see-through texel makes the palette form write a tRNS chunk, since the encoder
    // writes one only when some alpha is below 255.
    test::set_texel(colours, 0, 0, { 0, 0, 0, 0 });
    RgbaImage grey = RgbaImage::filled(9, 7, { 0, 0, 0, 255 });
    for (uint32_t y = 0; y < 7; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
            // Levels run up to 8 * 20 + 6 * 3 = 178, so they fit a byte, and because y * 3 never
            // reaches 20, each texel's level is distinct.
            auto const level = static_cast<uint8_t>(x * 20 + y * 3);
            test::set_texel(grey, x, y, { level, level, level, 255 });
        }
    }
    // Interlaced RGB drops alpha, so the expected picture must be fully opaque; checker's alpha is
    // always 255.
    RgbaImage opaque = checker(9, 7);
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        RgbaImage expected;
        int tolerance;
    };
    Case const cases[] = {
        { "palette with transparency", test::encode_png_form(colours, test::PngForm::Palette), colours, 0 },
        { "16-bit grey", test::encode_png_form(grey, test::PngForm::Grey16), grey, 0 },
        { "interlaced RGB", test::encode_png_form(opaque, test::PngForm::InterlacedRgb), opaque, 0 },
        { "progressive JPEG", test::encode_jpeg_with(RgbaImage::filled(40, 24, { 40, 200, 90, 255 }), true, false),
            RgbaImage::filled(40, 24, { 40, 200, 90, 255 }), 6 },
        { "baseline JPEG at full colour resolution",
            test::encode_jpeg_with(RgbaImage::filled(17, 9, { 200, 30, 120, 255 }), false, true),
            RgbaImage::filled(17, 9, { 200, 30, 120, 255 }), 6 },
        // Two bits a block: every coefficient zero, so every texel is the middle grey.
        { "grey JPEG written by hand", test::jpeg_with_little_data(16, 16),
            RgbaImage::filled(16, 16, { 128, 128, 128, 255 }), 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = decode_image(c.bytes, OUTSIDE_IMAGE_LIMITS);
        ASSERT_TRUE(decoded) << to_string(decoded.error());
        ASSERT_EQ(decoded->width, c.expected.width);
        ASSERT_EQ(decoded->height, c.expected.height);
        // Worst absolute difference over every channel byte, so a tolerance of 0 demands an exact
        // decode.
        int worst = 0;
        for (std::size_t i = 0; i < c.expected.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int { decoded->pixels[i] } - int { c.expected.pixels[i] }));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(ImageDecode, HostilePicturesAreRefusedBeforeAnyPixelBuffer)
{
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        ImageError::Kind kind;
        std::optional<ImageSize> declared;
    };
    Case const cases[] = {
        { "JPEG whose Huffman counts sum past 256", test::jpeg_with_overfull_huffman_table(), ImageError::Kind::Damaged,
            std::nullopt },
        { "PNG whose data chunk declares 1.5 GiB", test::png_with_huge_data_chunk(), ImageError::Kind::Damaged,
            ImageSize { 16, 16 } },
        { "PNG declaring 4096 x 4096 in a few hundred bytes", test::png_declaring_4096_square(),
            ImageError::Kind::Damaged, ImageSize { 4096, 4096 } },
        { "JPEG declaring far more blocks than its data codes", test::jpeg_with_little_data(4096, 4096),
            ImageError::Kind::Damaged, ImageSize { 4096, 4096 } },
        { "bitmap declaring 4096 x 4096 without its texels", test::bmp_declaring_without_data(4096, 4096),
            ImageError::Kind::Damaged, ImageSize { 4096, 4096 } },
        { "arithmetic-coded JPEG",
            [] {
                // The frame marker of arithmetic coding in place of the baseline one.
                auto bytes = test::jpeg_with_little_data(16, 16);
                bytes[2 + 4 + 65 + 1] = 0xC9;
                return bytes;
            }(),
            ImageError::Kind::UnsupportedFormat, std::nullopt },
    };
    // Both files are checked to be small so that the cases really are headers promising far more
    // texels than the bytes could hold.
    ASSERT_LT(test::png_with_huge_data_chunk().size(), 146u);
    ASSERT_LT(test::png_declaring_4096_square().size(), 400u);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop so that each case counts only the bytes its own decode allocates.
        test::AllocationCounter counter;
        auto const decoded = decode_image(c.bytes, OUTSIDE_IMAGE_LIMITS);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, c.kind) << to_string(decoded.error());
        EXPECT_EQ(decoded.error().declared, c.declared);
        // 64 << 10 is 65536 bytes, while an RGBA buffer for 4096 x 4096 would be 4096 * 4096 * 4 =
        // 64 MiB.
        EXPECT_LT(counter.bytes(), std::size_t { 64 } << 10) << "no pixel buffer was made";
    }
    // Data that ends within a picture its length could hold is found out while decoding, and the picture is
    // refused rather than filled with grey.
    auto const cut = decode_image(test::jpeg_with_little_data(96, 96), OUTSIDE_IMAGE_LIMITS);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ImageError::Kind::Damaged);
}

TEST(ImageDecode, ProgressiveJpegPastTheDecodersMemoryCapIsRefused)
{
    // 4:4:4 progressive coefficients take 6 bytes a texel: 4096 x 2816 needs 66 MiB, past the cap of 64 MiB.
    RgbaImage const image { 4096, 2816, std::vector<uint8_t>(std::size_t { 4096 } * 2816 * 4, 90) };
    auto const bytes = test::encode_jpeg_with(image, true, true);
    test::AllocationCounter counter;
    auto const decoded = decode_image(bytes, OUTSIDE_IMAGE_LIMITS);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, ImageError::Kind::SizeRefused) << to_string(decoded.error());
    EXPECT_EQ(decoded.error().declared, (ImageSize { 4096, 2816 }));
    EXPECT_LT(counter.bytes(), std::size_t { 64 } << 10);
    // The same picture at 4:2:0, as most JPEGs are, fits.
    auto const halved = decode_image(test::encode_jpeg_with(image, true, false), OUTSIDE_IMAGE_LIMITS);
    ASSERT_TRUE(halved) << to_string(halved.error());
    // The last texel is read to show that the whole picture was decoded, not just its top.
    EXPECT_NEAR(halved->texel(4095, 2815)[0], 90, 2);
}

TEST(ImageDecode, RunLengthEncodedPaletteBitmapsDecodeOpaque)
{
    // The built-in tileset bitmap; its size, 304 x 160, holds 19 x 10 tiles of 16 x 16.
    auto const tileset = decode_image(assets::default_tileset_bmp(), OUTSIDE_IMAGE_LIMITS);
    ASSERT_TRUE(tileset) << to_string(tileset.error());
    EXPECT_EQ(tileset->width, 304u);
    EXPECT_EQ(tileset->height, 160u);
    bool opaque = true;
    // Starts at index 3 and steps by 4 so that only alpha bytes are checked.
    for (std::size_t i = 3; i < tileset->pixels.size(); i += 4)
        opaque = opaque && tileset->pixels[i] == 255;
    EXPECT_TRUE(opaque);
}

TEST(ImageDecode, DeclaredSizesOutsideTheLimitsAreRefusedBeforeDecoding)
{
    // Headers that promise far more than the bytes hold: refused by their size, never handed to a decoder.
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        ImageLimits limits;
        ImageError::Kind kind;
        std::optional<ImageSize> declared;
    };
    auto png = test::encode_png(checker(2, 2));
    // Patch the IHDR size to 100000 x 100000 (big-endian at bytes 16 and 20).
    for (std::size_t at : { 16u, 20u }) {
        png[at] = 0;
        png[at + 1] = 0x01;
        png[at + 2] = 0x86;
        png[at + 3] = 0xA0;
    }
    Case const cases[] = {
        { "huge bmp", test::bmp_header_only(60000, 60000), OUTSIDE_IMAGE_LIMITS, ImageError::Kind::SizeRefused,
            ImageSize { 60000, 60000 } },
        { "top-down bmp counts its height", test::bmp_header_only(10, -5000), OUTSIDE_IMAGE_LIMITS,
            ImageError::Kind::SizeRefused, ImageSize { 10, 5000 } },
        { "huge png", png, OUTSIDE_IMAGE_LIMITS, ImageError::Kind::SizeRefused, ImageSize { 100000, 100000 } },
        { "exact size wanted", test::encode_bmp(checker(4, 4)), ImageLimits::exactly(4, 5),
            ImageError::Kind::SizeRefused, ImageSize { 4, 4 } },
        { "past a budget of texels", test::encode_png(checker(4, 4)), OUTSIDE_IMAGE_LIMITS.with_max_texels(15),
            ImageError::Kind::SizeRefused, ImageSize { 4, 4 } },
        { "zero width", test::bmp_header_only(0, 5), OUTSIDE_IMAGE_LIMITS, ImageError::Kind::Damaged, std::nullopt },
        { "short header", bytes_of("BM\x10\x00"), OUTSIDE_IMAGE_LIMITS, ImageError::Kind::Damaged, std::nullopt },
        { "bmp without its texels", test::bmp_header_only(16, 16), OUTSIDE_IMAGE_LIMITS, ImageError::Kind::Damaged,
            ImageSize { 16, 16 } },
        { "gif", bytes_of("GIF89a\x01\x00\x01\x00"), OUTSIDE_IMAGE_LIMITS, ImageError::Kind::UnsupportedFormat,
            std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = decode_image(c.bytes, c.limits);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, c.kind);
        EXPECT_EQ(decoded.error().declared, c.declared);
    }
}

// decode_tileset keeps the level file's own picture only when it decodes and measures 304 wide and
// at least 160 high (the 170-high picture is kept whole); every other case, including a decode
// failure, yields default_tileset.
TEST(ZoneTileset, OnlyAUsableBitmapAtTheStartOfTheLevelFileIsTaken)
{
    auto const fallback = default_tileset();
    auto const own = RgbaImage::filled(304, 170, { 9, 99, 199, 255 });
    auto level_file = test::encode_bmp(own);
    // The tile records that follow the bitmap in a level file are not part of the picture.
    level_file.insert(level_file.end(), { 1, 2, 3, 4, 5, 6, 7, 8 });
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        bool own;
    };
    Case const cases[] = {
        { "304 wide and 170 high", level_file, true },
        { "305 wide", test::encode_bmp(RgbaImage::filled(305, 160, { 1, 1, 1, 255 })), false },
        { "too short", test::encode_bmp(RgbaImage::filled(304, 159, { 1, 1, 1, 255 })), false },
        { "absurdly tall, never decoded", test::bmp_header_only(304, 1 << 30), false },
        { "a JPEG whose Huffman table overflows",
            test::level_file_starting_with(test::jpeg_with_overfull_huffman_table(304, 160)), false },
        { "a JPEG of the tileset's size with too little data",
            test::level_file_starting_with(test::jpeg_with_little_data(304, 160)), false },
        { "no bitmap", bytes_of("level data"), false },
        { "empty", {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const tileset = decode_tileset(c.bytes);
        // The fallback is compared by pixels, so a refusal has to give the default tileset
        // exactly, not a blank or partial picture.
        EXPECT_EQ(tileset.pixels, c.own ? own.pixels : fallback.pixels);
    }
}

TEST(ZoneTileset, TileImagesAreCutRowByRow)
{
    RgbaImage tileset = RgbaImage::filled(304, 160, { 0, 0, 0, 255 });
    // Tile number k + 1 lies at column k mod 19, row k div 19.
    test::set_texel(tileset, 16 * 5 + 3, 16 * 2 + 7, { 77, 0, 0, 255 });
    auto const layers = tileset_layers(tileset);
    // 19 x 10 = 190 tiles, each 16 x 16 RGBA texels, laid one after another.
    ASSERT_EQ(layers.size(), 190u * 16 * 16 * 4);
    std::size_t const k = 2 * 19 + 5;
    // Tiles are stored whole, row by row within each: ((43 * 16 + 7) * 16 + 3) * 4 = 44492.
    std::size_t const at = ((k * 16 + 7) * 16 + 3) * 4;
    EXPECT_EQ(layers[at], 77);

    struct Case {
        uint8_t tile;
        bool flyunder;
    };
    // Only tiles 176 to 190 count as fly-under; the neighbours 175 and 191 are included to pin
    // both edges.
    Case const cases[] = { { 0, false }, { 1, false }, { 161, false }, { 162, false }, { 169, false }, { 170, false },
        { 171, false }, { 172, false }, { 175, false }, { 176, true }, { 190, true }, { 191, false }, { 250, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(int { c.tile });
        EXPECT_EQ(is_flyunder_tile(c.tile), c.flyunder);
    }

    // Value-initialised, so every cell starts as tile 0 before the two writes below.
    map::TileGrid tiles {};
    tiles[map::tile_index(7, 1023)] = 5;
    EXPECT_FALSE(has_flyunder(tiles));
    // Which tile numbers the map pass draws, and which tile it shows at a point, the border outside the grid on both
    // sides, are checked on the drawn pixels (WorldPixels.MapTilesTheBorderOnBothSidesAndDoorsAsSprites).
    tiles[map::tile_index(0, 0)] = 176;
    EXPECT_TRUE(has_flyunder(tiles));
}

// import_custom_graphic returns a user-facing sentence on refusal; each case pins which check
// fires first and its exact wording.
TEST(CustomGraphics, RefusalsSayWhatIsWrong)
{
    struct Case {
        char const* name;
        std::string_view slot;
        std::vector<uint8_t> bytes;
        std::string refusal;
    };
    auto jpeg = test::encode_jpeg(RgbaImage::filled(360, 144, { 1, 2, 3, 255 }));
    auto damaged = test::encode_png(RgbaImage::filled(160, 16, { 1, 2, 3, 255 }));
    // Cutting a valid PNG in half leaves a header that sniffs as PNG but data that fails to
    // decode.
    damaged.resize(damaged.size() / 2);
    Case const cases[] = {
        { "unknown name", "ship9", test::encode_png(RgbaImage::filled(1, 1, {})),
            "There is no sheet called \"ship9\" to replace." },
        { "names are case-sensitive", "Ship1", test::encode_png(RgbaImage::filled(360, 144, {})),
            "There is no sheet called \"Ship1\" to replace." },
        { "not an image", "bombs", bytes_of("just text"), "That isn't a PNG or BMP image." },
        { "another image format", "bombs", bytes_of("RIFF\x10\x00\x00\x00WEBPVP8 "), "That isn't a PNG or BMP image." },
        { "jpeg, whatever its name", "ship1", jpeg,
            "JPEG can't keep the see-through black exact \u2014 save it as a PNG." },
        { "gif", "ship1", bytes_of("GIF89a\x10\x00\x10\x00"), "GIF isn't supported \u2014 save it as a PNG." },
        { "damaged", "shield", damaged, "That image couldn't be read \u2014 the file may be damaged." },
        { "wrong size", "ship1", test::encode_png(RgbaImage::filled(100, 80, { 1, 1, 1, 255 })),
            "Kestrel must be 360 \u00d7 144 pixels (10 \u00d7 4 frames of 36 \u00d7 36); this image is 100 \u00d7 "
            "80." },
        { "a sheet's own grid", "bombs", test::encode_bmp(RgbaImage::filled(20, 50, { 1, 1, 1, 255 })),
            "Bombs must be 160 \u00d7 208 pixels (10 \u00d7 13 frames of 16 \u00d7 16); this image is 20 \u00d7 50." },
        { "a huge declared size, not decoded", "colors", test::bmp_header_only(50000, 50000),
            "Palette must be 128 \u00d7 40 pixels (1 \u00d7 1 frames of 128 \u00d7 40); this image is 50000 \u00d7 "
            "50000." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const imported = import_custom_graphic(c.slot, c.bytes);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), c.refusal);
    }
}

TEST(CustomGraphics, EverySlotMatchesItsSheetsGridAndAcceptsItsSize)
{
    // Pins the number of slots so that adding or removing one is a deliberate change to this test.
    ASSERT_EQ(CUSTOM_GRAPHIC_SLOTS.size(), 49u);
    for (auto const& slot : CUSTOM_GRAPHIC_SLOTS) {
        SCOPED_TRACE(std::string(slot.name));
        // Only slots with ship 0 must name the same file as their sheet's info; the others are not
        // checked against it.
        if (slot.ship == 0) {
            EXPECT_EQ(sheet_info(slot.sheet).file, slot.file);
        }
        // Width and height must split evenly into the slot's columns and rows, so every frame is
        // whole.
        EXPECT_EQ(slot.width % slot.columns(), 0u) << "whole frames";
        EXPECT_EQ(slot.height % slot.rows(), 0u);
    }
    auto const imported
        = import_custom_graphic("exhaust", test::encode_png(RgbaImage::filled(304, 32, { 5, 6, 7, 255 })));
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->slot->sheet, SheetId::Exhaust);
    // The far corner texel shows that the whole 304 x 32 picture was kept with its colour
    // unchanged.
    EXPECT_EQ(imported->image.texel(303, 31), (std::array<uint8_t, 4> { 5, 6, 7, 255 }));
}

}
}
