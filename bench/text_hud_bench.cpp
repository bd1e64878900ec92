// The text HUD's CPU cost per frame: a full chat at its largest view (512 messages with senders and links,
// expanded), the statbox in its widest mode with every row shown (255 players, and 1,024 for the bound on a
// crowded zone) and an open select box, drawn onto the renderer's CPU frame. Target: at most 1% of a 144 Hz frame
// (the cpu_percent_of_144hz_frame counter, the main thread's own CPU time for the three drawers) while what they
// show stays the same, which is most frames; the frame is then presented offscreen outside the measured time, so
// that its lists do not grow.
#include "base/clock.h"
#include "forwarding_sink.h"
#include "game_view/draw_list.h"
#include "game_view/render_sink.h"
#include "offscreen_state.h"
#include "render/classic_load.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/target_window.h"
#include "session/world.h"
#include "text_hud/text_hud.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

namespace {

using namespace quellix;

constexpr double FRAME_144HZ_S = 1.0 / 144.0;
constexpr uint32_t WIDTH = 1280;
constexpr uint32_t HEIGHT = 720;

double text_hud_thread_cpu_s()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

session::World chatty_world(int players)
{
    session::World world;
    world.connection.phase = net::ConnectionPhase::Playing;
    for (int i = 0; i < players; ++i) {
        auto const id = static_cast<player::PlayerId>(i + 1);
        auto player = player::new_player(id, "Pilot number " + std::to_string(i), "Squad" + std::to_string(i % 7),
            static_cast<uint8_t>(1 + i % 9), static_cast<uint16_t>(i % 6), static_cast<uint32_t>(i * 3),
            static_cast<uint32_t>(i * 11), i % 17 == 0);
        player.kills = static_cast<uint16_t>(i % 40);
        player.deaths = static_cast<uint16_t>(i % 23);
        (void)world.players.add_player(std::move(player));
    }
    world.players.set_own_id(1);
    world.statbox.mode = statbox::StatboxMode::Full;
    world.statbox.rows = statbox::statbox_collect_rows(world.players, statbox::StatboxMode::Full);
    world.statbox.selected_row = 3;
    for (int i = 0; i < 512; ++i) {
        std::string text = "message " + std::to_string(i)
            + " with a link http://example.com/page and enough words to wrap at least once on a wide screen, "
              "which most busy public chat does now and then";
        chat::add_chat_message(
            world.chat, static_cast<uint8_t>(i % 6), "Pilot number " + std::to_string(i % 50), std::move(text), 0);
    }
    world.chat.view_mode = chat::CHAT_VIEW_EXPANDED;
    world.chat.input_open = true;
    world.chat.input_line = "typing a line of my own";
    world.chat.selection = chat::ChatSelection { { 3, 500 }, { 20, 600 } };
    std::vector<net::packet::ArenaListEntry> arenas;
    for (int i = 0; i < 40; ++i)
        arenas.push_back(
            { i % 3 == 0 ? std::to_string(i) : "arena " + std::to_string(i), static_cast<uint16_t>(i * 7), i == 20 });
    world.statbox.select_box = select_box::build_arena_select_box(arenas);
    return world;
}

// Forwards to the renderer's sink and counts the kept lists that come to it laid out afresh: the renderer prepares
// the glyphs of every list it draws, so a list that holds commands but no prepared ones was laid out since.
class FreshListSink final : public ForwardingSink {
public:
    using ForwardingSink::ForwardingSink;

    void draw_list(game_view::DrawList& list) override
    {
        if (!list.entries().empty() && list.prepared_entries().empty())
            ++fresh_lists;
        ForwardingSink::draw_list(list);
    }

    uint64_t fresh_lists { 0 };
};

// Draws the chat, the select box and the statbox onto the renderer's frame once an iteration, timing the three on
// the thread's CPU clock, and presents the frame outside the measured time; `before_frame()` runs first, also
// unmeasured. Sets the cpu_percent_of_144hz_frame counter; the answer is how many times the chat was laid out.
template <typename BeforeFrame>
uint64_t time_text_hud_frames(
    benchmark::State& bench, session::World const& world, text_hud::TextHud& hud, BeforeFrame&& before_frame)
{
    auto const& clock = base::process_clock();
    auto state = bench::offscreen_state(bench, clock, WIDTH, HEIGHT);
    if (!state)
        return 0;
    auto sprites = render::install_sheets(render::load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR), *state);
    persistence::GameSettings settings;
    double total_cpu_s = 0.0;
    uint64_t chat_layouts = 0;
    for (auto _ : bench) {
        state->wait_idle();
        before_frame();
        double const now_ms = clock.now_ms();
        game_view::HudInputs const inputs { settings, sprites, now_ms };
        game_view::RenderFrameSink frame_sink(state->frame(), sprites, now_ms);
        FreshListSink sink(frame_sink);
        double const cpu_start = text_hud_thread_cpu_s();
        benchmark::DoNotOptimize(hud.draw_chat(world, inputs, sink));
        chat_layouts += sink.fresh_lists;
        hud.draw_select_box(world, inputs, sink);
        benchmark::DoNotOptimize(hud.draw_statbox(world, inputs, sink, 0, world.statbox.rows.size()));
        double const cpu_s = text_hud_thread_cpu_s() - cpu_start;
        total_cpu_s += cpu_s;
        bench.SetIterationTime(cpu_s);
        if (state->render_frame(true) != render::FrameResult::Handled) {
            bench.SkipWithError("the frame was not presented");
            break;
        }
    }
    state->wait_idle();
    if (bench.iterations() > 0) {
        bench.counters["cpu_percent_of_144hz_frame"]
            = 100.0 * total_cpu_s / static_cast<double>(bench.iterations()) / FRAME_144HZ_S;
    }
    return chat_layouts;
}

void text_hud_frame(benchmark::State& bench)
{
    auto const world = chatty_world(static_cast<int>(bench.range(0)));
    text_hud::TextHud hud;
    time_text_hud_frames(bench, world, hud, [] {});
    bench.counters["chat_lines"] = static_cast<double>(hud.chat_lines().size());
    bench.counters["statbox_rows"] = static_cast<double>(world.statbox.rows.size());
}
BENCHMARK(text_hud_frame)->Arg(255)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same HUD while the chat changes every frame: one message arrives before each frame (on the simulation's
// thread in the program, so outside the measured time), and the chat's lines are laid out again. Target: at most
// 2% of a 144 Hz frame.
void text_hud_frame_new_chat_line(benchmark::State& bench)
{
    auto world = chatty_world(static_cast<int>(bench.range(0)));
    text_hud::TextHud hud;
    uint64_t arrived = 0;
    auto const chat_layouts = time_text_hud_frames(bench, world, hud, [&] {
        chat::add_chat_message(world.chat, static_cast<uint8_t>(arrived % 6), "Pilot number 7",
            "arrived " + std::to_string(arrived) + " with a link http://example.com/page and a few words more", 0);
        ++arrived;
    });
    bench.counters["chat_layouts_per_frame"]
        = arrived == 0 ? 0.0 : static_cast<double>(chat_layouts) / static_cast<double>(arrived);
}
BENCHMARK(text_hud_frame_new_chat_line)->Arg(255)->UseManualTime()->Unit(benchmark::kMicrosecond);

}
