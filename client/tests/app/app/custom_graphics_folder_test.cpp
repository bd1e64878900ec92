// The player's custom graphics folder: which files become custom-graphic events, the clears of pictures taken
// away, and the way the events reach the session's sprite set at a session start.
#include "app/custom_graphics_folder.h"

#include "app/app_fakes.h"
#include "app/game_view_drawing.h"
#include "render/custom_graphics.h"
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

/// The program's drawing, with its custom graphics recorded as calls in order.
class RecordingGraphics final : public app::GameViewDrawing {
public:
    RecordingGraphics()
        : GameViewDrawing(nullptr, std::nullopt)
    {
    }
    bool apply_custom_graphic(app::FrameRenderer&, app::SpriteSet& sprites, std::string_view name,
        std::optional<std::span<uint8_t const>> bytes) override
    {
        calls.push_back(std::string(name) + (bytes ? ":" + std::to_string(bytes->size()) : ":clear"));
        targets.push_back(&sprites);
        return !refuse;
    }
    std::vector<std::string> calls;
    std::vector<app::SpriteSet const*> targets;
    bool refuse { false };
};

TEST(CustomGraphicsFolder, ASessionStartReadsTheFolderAndTheSessionsSpritesTakeThePictures)
{
    TempDir folder;
    write_bytes(folder.path() / "ship1.png", 10);
    write_bytes(folder.path() / "bombs.bmp", 30);
    auto graphics = std::make_shared<RecordingGraphics>();

    app::AppServices services;
    ManualClock clock { 1000.0 };
    FakeLoop loop;
    auto sessions = std::make_shared<FakeSessions>();
    auto sheets = std::make_shared<ManualSheets>();
    sheets->ready = true;
    FakeRenderer* renderer = nullptr;
    services.clock = &clock;
    services.config = std::make_shared<MemoryConfigStore>();
    services.renderer = [&](app::AppWindow&) -> Result<std::unique_ptr<app::FrameRenderer>, std::string> {
        auto made = std::make_unique<FakeRenderer>();
        renderer = made.get();
        return std::unique_ptr<app::FrameRenderer>(std::move(made));
    };
    services.seams.sheets = sheets;
    services.seams.sessions = sessions;
    services.seams.drawing = graphics;
    services.seams.custom_graphics_folder = [dir = folder.path()] { return std::optional(dir); };
    services.seams.first_frame_presented = [] {};
    app::LaunchConfig launch;
    launch.username = "tester";
    app::App app(launch, loop, std::move(services));
    app.resumed(loop);

    // Before the session there is nothing to apply them to: a custom graphic posted now is dropped.
    app.user_event(loop, app::app_event::LoadCustomGraphics { "ship2", std::vector<uint8_t>(5) });
    EXPECT_TRUE(graphics->calls.empty());

    for (int i = 0; i < 10 && std::holds_alternative<app::slot::Loading>(app.running()->session); ++i) {
        clock.advance_ms(16.0);
        app.window_event(loop, 7, app::window_event::RedrawRequested {});
    }
    auto* connecting = std::get_if<app::slot::Connecting>(&app.running()->session);
    ASSERT_TRUE(connecting);
    connecting->worker->join();
    loop.deliver(app);
    auto* session = app::active_session(*app.running());
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->custom_graphics_reader);
    session->custom_graphics_reader->join();
    loop.deliver(app);

    EXPECT_EQ(graphics->calls, (std::vector<std::string> { "ship1:10", "bombs:30" }));
    for (auto const* target : graphics->targets)
        EXPECT_EQ(target, session->sprites.get());
    EXPECT_EQ(app.running()->custom_graphics, (std::set<std::string> { "ship1", "bombs" }));

    // A refused picture leaves the record as it was; a clear takes the slot out of it.
    graphics->refuse = true;
    app.user_event(loop, app::app_event::LoadCustomGraphics { "ship3", std::vector<uint8_t>(7) });
    graphics->refuse = false;
    app.user_event(loop, app::app_event::LoadCustomGraphics { "bombs", std::nullopt });
    EXPECT_EQ(graphics->calls.back(), "bombs:clear");
    EXPECT_EQ(app.running()->custom_graphics, (std::set<std::string> { "ship1" }));
    EXPECT_NE(renderer, nullptr);
}

}
}
