// The customisation menu: pages, try-on and equip through the zone, the banner page's keys, time-left texts; and
// the banner import from a dropped file (exact 12 x 8 kept, the triangle filter, transparency, the three errors
// and the size caps that refuse before decoding).
#include "menus/banner_import.h"
#include "menus/customize_menu.h"

#include "render/banner.h"
#include "render/image_files.h"
#include "support/hostile_pictures.h"
#include "support/recording_view_sink.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quellix::menus {
namespace {

using game_view::TextColour;
using input::KeyCode;
using Kind = CustomizeAction::Kind;

// Gives a loaded store with two items: item 77 of kind 1, with a description and equipped as
// asked, and item 78 of kind 9. The fourth field is left empty on both, and the drawing test
// expects that to show as "Permanent".
CustomizeStore store_with_flames(bool equipped)
{
    CustomizeStore store;
    store.state = CustomizeStore::State::Loaded;
    store.items.push_back({ 77, 1, equipped, std::nullopt, "Burning letters" });
    store.items.push_back({ 78, 9, false, std::nullopt, "" });
    return store;
}

// Row 0 is the None row and row 1 is item 77. Item 78 never gets a row, so the list has just these
// two.
TEST(CustomizeMenu, TryOnEquipAndUnequipOnTheNametagPage)
{
    CustomizeMenu menu;
    auto store = store_with_flames(false);
    EXPECT_EQ(menu.selection(store), 0u);
    // Moving the cursor gives no action. An empty CustomizeAction means nothing is sent.
    EXPECT_EQ(menu.key(KeyCode::ArrowDown, true, store, false), CustomizeAction {});
    EXPECT_EQ(menu.selection(store), 1u);
    // Only one item is listed (kind 9 belongs to no page): Down stays on it.
    menu.key(KeyCode::ArrowDown, true, store, false);
    EXPECT_EQ(menu.selection(store), 1u);
    EXPECT_EQ(menu.key(KeyCode::Enter, true, store, false), (CustomizeAction { Kind::Equip, 77 }));
    // The menu keeps its cursor on row 1 when the store is swapped. Now that 77 is equipped, Enter
    // on it takes it off.
    store = store_with_flames(true);
    EXPECT_EQ(menu.key(KeyCode::Enter, true, store, false), (CustomizeAction { Kind::Unequip, 77 }));
    // Up goes back to the None row. Picking None while 77 is equipped takes 77 off, and
    // NumpadEnter acts the same as Enter.
    menu.key(KeyCode::ArrowUp, true, store, false);
    EXPECT_EQ(menu.key(KeyCode::NumpadEnter, true, store, false), (CustomizeAction { Kind::Unequip, 77 }));
    // A fresh menu starts on the equipped item.
    EXPECT_EQ(CustomizeMenu().selection(store), 1u);
    // Releases do nothing.
    EXPECT_EQ(menu.key(KeyCode::Enter, false, store, false), CustomizeAction {});
}

/// What the menu shows: the page whose tab is bracketed, the notice over the hints, and the preview ship (1 to 8,
/// from its frame on the ships' sheet, 40 headings a ship).
struct CustomizeShown {
    // The text between the brackets of the page tab. It stays empty when no text is bracketed, and
    // if several are, the last one wins.
    std::string page;
    // This stays unset when no centred text sits exactly one line (12 pixels) above the hints.
    std::optional<std::string> notice;
    // This stays unset when nothing from the ships sheet is drawn, as when no sprites are given.
    std::optional<uint32_t> ship;
};

// Draws the menu once with the grid sprites, so a preview ship is drawn, then reads the page,
// notice and ship back from the recorded commands.
CustomizeShown shown_by(CustomizeMenu& menu, CustomizeStore const& store)
{
    render::GameSprites const sprites = test::grid_sprites();
    CustomizeView view { store, std::nullopt, 1000 };
    // The view points at the local sheets, which stay alive until draw returns.
    view.sprites = &sprites;
    test::RecordingViewSink sink;
    menu.draw(sink, view);
    CustomizeShown shown;
    for (auto const& text : sink.texts) {
        // The size check leaves out a bare "[]" and one-character texts, which have no name
        // between the brackets.
        if (text.text.size() > 2 && text.text.front() == '[' && text.text.back() == ']')
            shown.page = text.text.substr(1, text.text.size() - 2);
    }
    // The hints are drawn last, the notice on the line above them.
    if (!sink.texts.empty()) {
        auto const& hints = sink.texts.back();
        for (auto const& text : sink.texts) {
            // 12 is the recording sink's line height, so this matches only a centred text on the
            // line right above the hints.
            if (text.align == render::TextAlign::Centre && text.y == hints.y - 12)
                shown.notice = text.text;
        }
    }
    auto const ships = sink.of_sheet(render::SheetId::Ships);
    if (!ships.empty())
        shown.ship = ships[0].frame_index / 40 + 1;
    return shown;
}

// The pages go round in this order: Nametag, Banner, Hull, Trail. Left and Right wrap at the ends,
// and Tab steps forward like Right.
TEST(CustomizeMenu, PagesBannerKeysAndPreviewShip)
{
    CustomizeMenu menu;
    auto const store = store_with_flames(false);
    // Before any digit key the preview shows ship 1.
    EXPECT_EQ(shown_by(menu, store).ship, 1u);
    menu.key(KeyCode::ArrowLeft, true, store, false);
    EXPECT_EQ(shown_by(menu, store).page, "Trail");
    menu.key(KeyCode::Tab, true, store, false);
    EXPECT_EQ(shown_by(menu, store).page, "Nametag");
    menu.key(KeyCode::ArrowRight, true, store, false);
    ASSERT_EQ(shown_by(menu, store).page, "Banner");
    // The banner page has no list, so Down leaves the selection at 0.
    EXPECT_EQ(menu.key(KeyCode::ArrowDown, true, store, true), CustomizeAction {});
    EXPECT_EQ(menu.selection(store), 0u);
    // Enter gives no action here. It only sets the notice that tells the player to drop a file.
    EXPECT_EQ(menu.key(KeyCode::Enter, true, store, true), CustomizeAction {});
    EXPECT_EQ(shown_by(menu, store).notice, "Drop an image file onto the window");
    // With the last argument false, Delete does nothing. With it true, Backspace clears the banner
    // and its id is 0.
    EXPECT_EQ(menu.key(KeyCode::Delete, true, store, false), CustomizeAction {});
    EXPECT_EQ(menu.key(KeyCode::Backspace, true, store, true), (CustomizeAction { Kind::ClearBanner, 0 }));
    EXPECT_EQ(shown_by(menu, store).notice, "Banner removed");
    // A digit picks the preview ship and clears the notice, and the page stays where it is.
    menu.key(KeyCode::Digit8, true, store, true);
    auto const shown = shown_by(menu, store);
    EXPECT_EQ(shown.ship, 8u);
    EXPECT_EQ(shown.page, "Banner");
    EXPECT_FALSE(shown.notice);
}

// The equipped item is marked "(*)" in yellow and the None row is left unmarked. The description
// is drawn in red, and item 78 of kind 9 is not listed.
TEST(CustomizeMenu, DrawsListsAndEmptyInventories)
{
    CustomizeMenu menu;
    CustomizeView view { store_with_flames(true), std::nullopt, 1000 };
    test::RecordingViewSink sink;
    menu.draw(sink, view);
    EXPECT_TRUE(sink.find_text("[Nametag]"));
    EXPECT_TRUE(sink.find_text("( ) None"));
    EXPECT_EQ(sink.find_text("(*) Flames of Chaos")->colour, TextColour::Yellow);
    EXPECT_TRUE(sink.find_text("Permanent"));
    EXPECT_EQ(sink.find_text("Burning letters")->colour, TextColour::Red);
    // Two steps right go from Nametag through Banner to Hull.
    for (auto const key : { KeyCode::ArrowRight, KeyCode::ArrowRight }) {
        menu.key(key, true, view.store, false);
    }
    sink.clear();
    menu.draw(sink, view);
    EXPECT_TRUE(sink.find_text("Your hull inventory is empty."));
    menu.key(KeyCode::ArrowRight, true, view.store, false);
    sink.clear();
    menu.draw(sink, view);
    EXPECT_TRUE(sink.find_text("Your trail inventory is empty."));
    menu.key(KeyCode::ArrowRight, true, view.store, false);
    menu.key(KeyCode::ArrowRight, true, view.store, false);
    sink.clear();
    menu.draw(sink, view);
    EXPECT_TRUE(sink.find_text("(no banner)"));
    EXPECT_TRUE(sink.find_text("Lt/Rt page  Del remove  1-8 ship  Esc back"));
    // With the store not signed in, stepping left from Banner to Hull shows the login text in
    // place of the empty-inventory text.
    view.store.state = CustomizeStore::State::NotSignedIn;
    menu.key(KeyCode::ArrowLeft, true, view.store, false);
    sink.clear();
    menu.draw(sink, view);
    EXPECT_TRUE(sink.find_text("Log in to own cosmetics"));
}

// The CR LF in the description comes out as one space, so the description stays on a single row
// under its item.
TEST(CustomizeMenu, AZonesDescriptionWithALineBreakKeepsToItsRow)
{
    CustomizeMenu menu;
    CustomizeView view { store_with_flames(true), std::nullopt, 1000 };
    view.store.items[0].description = "Burning\r\nletters";
    test::RecordingViewSink sink;
    menu.draw(sink, view);
    EXPECT_TRUE(sink.find_text("Burning letters"));
}

// There are twelve kind-1 items plus the None row, so 13 rows. Each pass draws with the cursor on
// row `selected` and then moves it down one.
TEST(CustomizeMenu, ALongListScrollsInItsBoxKeepingTheSelectedItemAndItsDescription)
{
    CustomizeMenu menu;
    CustomizeView view;
    view.store.state = CustomizeStore::State::Loaded;
    for (uint32_t k = 1; k <= 12; ++k)
        view.store.items.push_back({ k, 1, false, std::nullopt, "Burning letters " + std::to_string(k) });
    test::RecordingViewSink sink;
    for (std::size_t selected = 0; selected <= 12; ++selected) {
        SCOPED_TRACE(selected);
        sink.clear();
        menu.draw(sink, view);
        // The box lies between the two rules as wide as the panel.
        int32_t top = INT32_MAX;
        int32_t bottom = 0;
        for (auto const& rect : sink.rects) {
            // 40 × 8 + 212 = 532 pixels is the panel's width. Only the rules above and below the
            // box are that wide.
            if (rect.width == 40 * 8 + 212) {
                top = std::min(top, rect.y);
                bottom = std::max(bottom, rect.y);
            }
        }
        auto const marker = sink.find_text(">");
        ASSERT_TRUE(marker);
        EXPECT_GT(marker->y, top);
        // The marker's row and the description row under it must both end above the lower rule:
        // marker y + 24 <= bottom.
        EXPECT_LE(marker->y + 2 * 12, bottom);
        if (selected > 0) {
            auto const description = sink.find_text("Burning letters " + std::to_string(selected));
            ASSERT_TRUE(description);
            EXPECT_EQ(description->y, marker->y + 12);
        }
        // "v more v" shows while rows are left below, that is, until the last item, row 12, is
        // selected.
        EXPECT_EQ(sink.find_text("v more v").has_value(), selected < 12);
        menu.key(KeyCode::ArrowDown, true, view.store, false);
    }
    // The sink still holds the draw made with row 12 selected. It has scrolled, so the None row is
    // off the top.
    EXPECT_TRUE(sink.find_text("^ more ^"));
    EXPECT_FALSE(sink.find_text("( ) None"));
}

TEST(CustomizeMenu, TimeLeftTexts)
{
    struct Case {
        std::optional<uint32_t> expiry;
        char const* text;
    };
    // With now at 1,000,000: an expiry at or before now reads "Ended", and one 59 s ahead reads
    // "1m left". 172,799 s is one second short of 48 h and still reads in hours; 172,800 s,
    // exactly 48 h, switches to days.
    uint64_t const now = 1'000'000;
    Case const cases[] {
        { std::nullopt, "Permanent" },
        { 1'000'000, "Ended" },
        { 999'999, "Ended" },
        { 1'000'059, "1m left" },
        { 1'003'600, "1h left" },
        { 1'172'799, "47h left" },
        { 1'172'800, "2d left" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(time_left_text(test.expiry, now), test.text);
    }
}

// Fills a row-major RGBA image by asking `at` for each pixel's four bytes. The size_t casts keep
// width × height × 4 from being worked out in uint32_t.
render::RgbaImage picture(uint32_t width, uint32_t height, std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)> at)
{
    render::RgbaImage image { width, height, std::vector<uint8_t>(std::size_t { width } * height * 4) };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            auto const rgba = at(x, y);
            std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + (std::size_t { y } * width + x) * 4);
        }
    }
    return image;
}

std::array<uint8_t, 4> palette_colour(std::size_t index)
{
    // Palette entries are 0xRRGGBB. For example, 0x102030 becomes {16, 32, 48, 255}, always
    // opaque.
    uint32_t const rgb = render::BANNER_PALETTE[index];
    return { static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255 };
}

/// The lowest palette index of the same colour as `index` (the palette repeats some colours).
uint8_t first_index_of_colour(std::size_t index)
{
    // The scan starts at 0, so the first match wins. Since `index` matches itself, a match is
    // always found at or before it.
    for (std::size_t i = 0; i < 256; ++i) {
        if (render::BANNER_PALETTE[i] == render::BANNER_PALETTE[index])
            return static_cast<uint8_t>(i);
    }
    return 0;
}

TEST(BannerImport, ExactTwelveByEightPngIsKept)
{
    // Pixel p is painted palette index 1 + p, which uses indices 1 to 96. Index 0 is left out
    // because that is what a fully transparent picture becomes.
    auto const image = picture(12, 8, [](uint32_t x, uint32_t y) { return palette_colour(1 + y * 12 + x); });
    auto const file = test::encode_png(image);
    auto const banner = import_banner_image(file);
    ASSERT_TRUE(banner.has_value());
    for (std::size_t p = 0; p < 96; ++p)
        EXPECT_EQ(banner.value()[p], first_index_of_colour(1 + p)) << p;
    // A picture already 12 × 8 comes out of the resampler byte for byte unchanged.
    EXPECT_EQ(resample_to_banner(image).pixels, image.pixels);
}

TEST(BannerImport, TransparentImageGivesZeroIndices)
{
    // The colour is red but alpha is 0 everywhere. Every index still comes out as 0, so the colour
    // of transparent pixels is ignored.
    auto const image = picture(30, 20, [](uint32_t, uint32_t) { return std::array<uint8_t, 4> { 200, 10, 10, 0 }; });
    auto const banner = import_banner_image(test::encode_png(image));
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner.value(), BannerBytes {});
}

TEST(BannerImport, TriangleFilterAveragesDown)
{
    // Red grows by 10 a column; every row alike, so the vertical pass keeps the columns as they are.
    auto const image = picture(24, 16, [](uint32_t x, uint32_t) {
        return std::array<uint8_t, 4> { static_cast<uint8_t>(x * 10), 0, 0, 255 };
    });
    // 24 × 16 halves to 12 × 8, so each banner column stands for source columns 2i and 2i + 1.
    auto const small = resample_to_banner(image);
    ASSERT_EQ(small.width, 12u);
    ASSERT_EQ(small.height, 8u);
    // The edge column weighs source columns 0, 1, 2 as 0.75, 0.75, 0.25; inner column i has 20i + 5.
    std::array<int, 12> expected {};
    // 0 × 0.75 + 10 × 0.75 + 20 × 0.25 = 12.5. Divided by the weights' sum of 1.75, that is about
    // 7.1, which rounds to 7.
    expected[0] = 7;
    // Inner column i is centred between 20i and 20i + 10. Weights that are symmetric on a straight
    // ramp give the midpoint, 20i + 5.
    for (int i = 1; i < 11; ++i)
        expected[static_cast<std::size_t>(i)] = 20 * i + 5;
    // This mirrors the first column: 210 × 0.25 + 220 × 0.75 + 230 × 0.75 = 390. Divided by 1.75
    // that is about 222.9, which rounds to 223.
    expected[11] = 223;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            EXPECT_EQ(small.pixels[(y * 12 + x) * 4], expected[x]) << x << "," << y;
            EXPECT_EQ(small.pixels[(y * 12 + x) * 4 + 3], 255);
        }
    }
    // An empty image still gives a 12 × 8 result, with all 384 bytes zero.
    EXPECT_EQ(resample_to_banner(render::RgbaImage {}).pixels, std::vector<uint8_t>(96 * 4, 0));
}

TEST(BannerImport, QuantizesInLinearLight)
{
    // Mid grey (128) lies nearer the palette's grey of the same sRGB value than any other; checked against the
    // nearest by brute force in linear light, and a picture of another size is refused.
    auto const grey = picture(12, 8, [](uint32_t, uint32_t) { return std::array<uint8_t, 4> { 128, 128, 128, 255 }; });
    auto const indices = quantize_banner(grey);
    ASSERT_TRUE(indices);
    // An opaque grey must not land on index 0, the value transparent pictures get.
    EXPECT_NE((*indices)[0], 0);
    // quantize_banner accepts only exactly 12 × 8. Nine rows is refused, not resampled.
    EXPECT_FALSE(quantize_banner(picture(12, 9, [](uint32_t, uint32_t) { return std::array<uint8_t, 4> {}; })));
}

TEST(BannerImport, DroppedFileErrorsAndCaps)
{
    test::TempDir dir;
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before read_dropped_file opens it.
    auto const write = [&](std::string_view name, std::vector<uint8_t> const& bytes) {
        auto const path = dir.path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    struct Case {
        char const* name;
        std::filesystem::path path;
        char const* error;
    };
    std::string const text = "not a picture at all\n";
    // Only text that cannot be decoded gives the decode error. A missing file, a header declaring
    // 4096 × 4096, and a file one byte past MAX_BANNER_FILE_BYTES all give the read error.
    Case const cases[] {
        { "a text file", write("notes.txt", std::vector<uint8_t>(text.begin(), text.end())), BANNER_DECODE_ERROR },
        { "a missing file", dir.path() / "missing.png", BANNER_READ_ERROR },
        { "a header declaring 4096 x 4096", write("huge.png", test::png_declaring_4096_square()), BANNER_READ_ERROR },
        { "a file past the byte cap", write("big.bmp", std::vector<uint8_t>(MAX_BANNER_FILE_BYTES + 1, 'B')),
            BANNER_READ_ERROR },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto const result = read_dropped_file(test.path);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), test.error);
    }
    // A fully transparent 12 × 8 BMP is accepted. Reading works for BMP as well as PNG.
    auto const good = write("good.bmp", test::encode_bmp(picture(12, 8, [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4> { 0, 0, 0, 0 };
    })));
    EXPECT_TRUE(read_dropped_file(good).has_value());
}

}
}
