// The player's custom graphics folder: which files become custom-graphic events, the clears of pictures taken
// away, and the way the events reach the session's sprite set at a session start.
#include "session_slot/custom_graphics_folder.h"

#include "app/app_fakes.h"
#include "drawing/renderer_seams.h"
#include "render/custom_graphics.h"
#include "render/image_files.h"
#include "render/render_frame.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quellix::test {
namespace {

void write_bytes(std::filesystem::path const& path, std::size_t size, char fill = 'x')
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, fill);
}

/// The events as "name:<size>" or "name:clear".
std::vector<std::string> described(std::vector<app::app_event::LoadCustomGraphics> const& events)
{
    std::vector<std::string> lines;
    for (auto const& event : events)
        lines.push_back(event.sheet + ":" + (event.image ? std::to_string(event.image->size()) : "clear"));
    return lines;
}

TEST(CustomGraphicsFolder, FilesNamedAfterSlotsBecomeEventsInSlotOrder)
{
    TempDir folder;
    auto const& dir = folder.path();
    write_bytes(dir / "bombs.bmp", 30);
    write_bytes(dir / "ship1.png", 10);
    // PNG is taken before BMP.
    write_bytes(dir / "colors.png", 11);
    write_bytes(dir / "colors.bmp", 12);
    // Names are matched exactly: these replace nothing.
    write_bytes(dir / "Ship2.png", 13);
    write_bytes(dir / "ship3.PNG", 14);
    write_bytes(dir / "ship4.jpg", 15);
    write_bytes(dir / "warbird.png", 16);
    // Only files are read.
    std::filesystem::create_directory(dir / "shield.png");
    // A file larger than its slot could ever need is not read.
    auto const gradient_cap = app::max_custom_graphic_file_bytes(14, 8);
    write_bytes(dir / "gradient.png", gradient_cap + 1);
    write_bytes(dir / "trail.png", app::max_custom_graphic_file_bytes(160, 80));

    LogCapture log;
    // "exhaust" was applied at an earlier start and its file is gone: it is cleared. "ship1" still has its file;
    // "gradient" keeps what it had, as its file could not be read.
    auto const events = app::read_custom_graphics(dir, { "exhaust", "ship1", "gradient" });
    std::vector<std::string> const expected { "ship1:10", "exhaust:clear", "bombs:30",
        "trail:" + std::to_string(app::max_custom_graphic_file_bytes(160, 80)), "colors:11" };
    EXPECT_EQ(described(events), expected);
    EXPECT_TRUE(log.contains("custom graphic \"gradient\" not read")) << testing::PrintToString(log.lines());
}

TEST(CustomGraphicsFolder, AMissingFolderClearsWhatWasApplied)
{
    TempDir folder;
    EXPECT_TRUE(app::read_custom_graphics(folder.path() / "graphics", {}).empty());
    EXPECT_EQ(described(app::read_custom_graphics(folder.path() / "graphics", { "ship8", "repel" })),
        (std::vector<std::string> { "ship8:clear", "repel:clear" }));
}

TEST(CustomGraphicsFolder, EveryFileCapHoldsItsSlotsLargestPicture)
{
    for (auto const& slot : render::CUSTOM_GRAPHIC_SLOTS) {
        SCOPED_TRACE(std::string(slot.name));
        // 16-bit RGBA, unfiltered, with a byte per row for the PNG filter type.
        uint64_t const texels = uint64_t { slot.width } * slot.height * 8 + slot.height;
        EXPECT_GT(app::max_custom_graphic_file_bytes(slot.width, slot.height), texels + 100'000);
        EXPECT_LT(app::max_custom_graphic_file_bytes(slot.width, slot.height), uint64_t { 3 } << 20);
    }
}

/// A picture file of the size of the slot `name`, all one colour.
std::vector<uint8_t> slot_picture(std::string_view name)
{
    auto const* slot = render::find_custom_graphic_slot(name);
    EXPECT_NE(slot, nullptr) << name;
    return slot ? encode_png(render::RgbaImage::filled(slot->width, slot->height, { 200, 30, 30, 255 }))
                : std::vector<uint8_t> {};
}

void write_file(std::filesystem::path const& path, std::vector<uint8_t> const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(CustomGraphicsFolder, ASessionStartReadsTheFolderAndTheSessionsSpritesTakeThePictures)
{
    TempDir folder;
    write_file(folder.path() / "ship1.png", slot_picture("ship1"));
    write_file(folder.path() / "bombs.png", slot_picture("bombs"));

    // The session draws on a CPU frame with the classic sheets, which the pictures go into.
    CpuFrame cpu;
    app::Seams parts;
    parts.sheets = std::make_shared<app::RendererSheets>(QUELLIX_CLASSIC_SHEETS_DIR);
    parts.custom_graphics_folder = [dir = folder.path()] { return std::optional(dir); };
    SessionRig rig(std::move(parts));
    rig.prepare_renderer = [&](FakeRenderer& renderer) { cpu.attach(renderer); };
    rig.resume();

    // Before the session there is nothing to apply them to: a custom graphic posted now is dropped.
    rig.app->user_event(rig.loop, app::app_event::LoadCustomGraphics { "ship2", slot_picture("ship2") });

    rig.start();
    auto* session = rig.session;
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->sprites);
    auto const* sprites = session->sprites->game_sprites();
    ASSERT_NE(sprites, nullptr);
    ASSERT_TRUE(session->custom_graphics_reader);
    session->custom_graphics_reader->join();
    rig.loop.deliver(*rig.app);

    auto const ship = [&](uint8_t number) { return sprites->ship_custom[number - 1u].has_value(); };
    auto const bombs = [&] { return sprites->custom[render::sheet_index(render::SheetId::Bombs)].has_value(); };
    EXPECT_TRUE(ship(1));
    EXPECT_TRUE(bombs());
    EXPECT_FALSE(ship(2)) << "posted before the session";
    EXPECT_EQ(rig.state().custom_graphics, (std::set<std::string> { "ship1", "bombs" }));

    // A refused picture leaves the record as it was; a clear takes the slot out of it.
    test::LogCapture log;
    rig.app->user_event(rig.loop, app::app_event::LoadCustomGraphics { "ship3", std::vector<uint8_t>(7) });
    EXPECT_FALSE(ship(3));
    rig.app->user_event(rig.loop, app::app_event::LoadCustomGraphics { "bombs", std::nullopt });
    EXPECT_FALSE(bombs());
    EXPECT_TRUE(ship(1));
    EXPECT_EQ(rig.state().custom_graphics, (std::set<std::string> { "ship1" }));
    EXPECT_NE(rig.renderer, nullptr);
}

}
}
