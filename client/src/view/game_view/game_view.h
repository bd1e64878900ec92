// The game view: one in-game frame composed from the newest World snapshot. It hands the renderer the frame's
// timing and camera, queues every sprite and text of the play field in its order (status lines outside play,
// the HUD slot, the players with their name tags, weapons, balls, map objects and doors, timed messages and
// cards, lvz objects) and records the screen rectangles of interface elements. It reads the snapshot only and
// draws through a ViewSink, never the other way round.
#pragma once

#include "game_view/lvz_view.h"
#include "game_view/lvz_world.h"
#include "game_view/name_text.h"
#include "game_view/view_sink.h"
#include "input/key_map.h"
#include "persistence/game_settings.h"
#include "render/burning.h"
#include "render/camera.h"
#include "render/game_sprites.h"
#include "session/world.h"
#include "tutorial/hud_slot.h"
#include "tutorial/tutorial_director.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quellix::game_view {

/// The tutorial's time controls and its stage's HUD mask, while the offline tutorial runs.
struct TutorialView {
    bool paused { false };
    /// Time runs as usual whatever the other two say.
    bool override_time { false };
    float time_scale { 1.0f };
    uint8_t hud_mask { tutorial::HUD_ALL };
};

/// Where the tutorial's guide panel stands: at the top, stepped down to the bottom of the screen, or, in a window too
/// small for it to stand whole above or below the own ship, split in two around the ship's rows.
enum class GuidePlace : uint8_t { Top, Bottom, Split };

/// The own ship's predicted pose pair for local input prediction.
using OwnPosePair = session::OwnPosePair;

/// The own ship drawn where prediction puts it.
struct OwnPoseOverride {
    uint16_t player { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    uint8_t rotation { 0 };
    bool operator==(OwnPoseOverride const&) const = default;
};

/// What a frame takes besides the World and the settings.
struct ViewFrame {
    /// When the frame is expected on the display, and now, in ms on the process clock.
    double display_time_ms { 0.0 };
    double now_ms { 0.0 };
    bool menu_open { false };
    /// Local input prediction is on: no sub-tick offset.
    bool local_input_prediction { false };
    std::optional<TutorialView> tutorial;
    std::optional<OwnPosePair> own_pose;
    /// Ticks of screen shake left.
    uint32_t shake { 0 };
    /// The lvz objects to draw, when the session has any.
    LvzView const* lvz { nullptr };
    /// A player's cosmetics (the burning name) in place of those its record wears.
    std::function<std::span<Cosmetic const>(player::Player const&)> cosmetics;
    /// The player's key bindings, which the tutorial's guide names; the default bindings when none.
    input::KeyMap const* key_map { nullptr };
};

struct GameViewState;

/// What the chat, statbox and select box drawers read besides the World: the settings, the sheets (the statbox's
/// markers) and the frame's time (ms on the process clock; the caret's blink, recent private partners).
struct HudInputs {
    persistence::GameSettings const& settings;
    render::GameSprites const& sprites;
    double now_ms { 0.0 };
    /// Where the own ship's energy bar stands while the frame draws one (interface units): the statbox keeps
    /// clear of it.
    std::optional<render::RectF> energy_bar {};
    /// Where the spectated pilot's figures stand while the frame draws them (interface units): the select box
    /// keeps clear of them.
    std::optional<render::RectF> spectator_figures {};
};

/// What the own ship's energy bar takes at the top of an interface `ui_width` wide (interface units), drawn in
/// `mode` with the Full mode's `picture` (none when its sheet has no frame): the picture and the strips under it.
/// None when the bar is off.
std::optional<render::RectF> energy_bar_area(
    uint32_t ui_width, persistence::EnergyBarMode mode, render::SpriteFrame const* picture);

/// The HUD drawers of other parts of the program, which the game view calls in their place in the frame. Each part
/// says what it draws of the HUD and that it draws nothing of the rest.
class HudDrawing {
public:
    virtual ~HudDrawing() = default;
    /// The chat; returns the top edge of the chat's region (interface units) when it drew one.
    virtual std::optional<uint32_t> draw_chat(session::World const&, HudInputs const&, ViewSink&) = 0;
    virtual void draw_select_box(session::World const&, HudInputs const&, ViewSink&) = 0;
    /// The statbox from `first_row`, `page` rows; returns its size (interface units) when it drew.
    virtual std::optional<std::pair<uint32_t, uint32_t>> draw_statbox(
        session::World const&, HudInputs const&, ViewSink&, std::size_t first_row, std::size_t page)
        = 0;
    /// The chat lines the last frame drew, with their links and places, for the pointer's hit tests.
    virtual std::span<chat::DrawnChatLine const> chat_lines() const = 0;
    /// The own ship's HUD while flying. `sprites` are the frame's sheets; `state` gives the HUD mask and the
    /// sub-tick offset and takes the interface rectangles the HUD records.
    virtual void draw_classic_hud(session::World const&, persistence::GameSettings const&,
        render::GameSprites const& sprites, GameViewState& state, ViewSink&)
        = 0;
    virtual void draw_radar(session::World const&, persistence::GameSettings const&, render::GameSprites const& sprites,
        GameViewState& state, ViewSink&)
        = 0;
    /// The radar's pictures for the snapshot's layout, on the main thread before the view draws it: textures
    /// made through `textures` once, then replaced under the same ids.
    virtual void update_radar(session::World const&, persistence::GameSettings const&, render::TextureMaker& textures)
        = 0;
};

/// The HUD as two parts draw it: the ship's read-outs and the radar from one, the chat, statbox and select box
/// from the other. An absent part draws nothing, so a JoinedHud without parts is a view without a HUD.
class JoinedHud final : public HudDrawing {
public:
    std::unique_ptr<HudDrawing> ship;
    std::unique_ptr<HudDrawing> text;

    std::optional<uint32_t> draw_chat(session::World const& world, HudInputs const& inputs, ViewSink& sink) override
    {
        return text ? text->draw_chat(world, inputs, sink) : std::nullopt;
    }
    void draw_select_box(session::World const& world, HudInputs const& inputs, ViewSink& sink) override
    {
        if (text)
            text->draw_select_box(world, inputs, sink);
    }
    std::optional<std::pair<uint32_t, uint32_t>> draw_statbox(session::World const& world, HudInputs const& inputs,
        ViewSink& sink, std::size_t first_row, std::size_t page) override
    {
        return text ? text->draw_statbox(world, inputs, sink, first_row, page) : std::nullopt;
    }
    std::span<chat::DrawnChatLine const> chat_lines() const override
    {
        return text ? text->chat_lines() : std::span<chat::DrawnChatLine const> {};
    }
    void draw_classic_hud(session::World const& world, persistence::GameSettings const& settings,
        render::GameSprites const& sprites, GameViewState& state, ViewSink& sink) override
    {
        if (ship)
            ship->draw_classic_hud(world, settings, sprites, state, sink);
    }
    void draw_radar(session::World const& world, persistence::GameSettings const& settings,
        render::GameSprites const& sprites, GameViewState& state, ViewSink& sink) override
    {
        if (ship)
            ship->draw_radar(world, settings, sprites, state, sink);
    }
    void update_radar(
        session::World const& world, persistence::GameSettings const& settings, render::TextureMaker& textures) override
    {
        if (ship)
            ship->update_radar(world, settings, textures);
    }
};

/// What the view keeps from frame to frame and what it leaves for the application.
struct GameViewState {
    /// The present-lead filter: its value in ms and its jump counter.
    std::optional<double> lead_filter;
    int32_t lead_counter { 0 };
    /// The camera centre in tiles.
    std::array<float, 2> camera { 0.0f, 0.0f };
    /// The statbox's scroll window.
    std::size_t statbox_first_row { 0 };
    std::size_t statbox_page { 0 };
    /// The screen shake's xorshift state (never 0).
    uint32_t shake_random { 0x2545F491u };

    // Written each frame.
    float sub_tick_offset { 0.0f };
    std::optional<OwnPoseOverride> own_pose;
    uint8_t hud_mask { tutorial::HUD_ALL };
    /// Where the HUD's elements lie on the interface this frame, by their slots.
    tutorial::HudSlotArray<std::optional<render::RectF>> feedback {};
    /// What the statbox and chat drawers recorded this frame.
    std::pair<uint32_t, uint32_t> statbox_size { 0, 0 };
    std::optional<uint32_t> chat_top;

    /// Burning names' masks, built once per name.
    BurnCache burn;
    /// The lists the frame's lvz objects are built in, and the lvz generation the renderer's lvz textures were
    /// made for (none before the first frame on a renderer).
    LvzFrameLists lvz;
    std::optional<uint32_t> lvz_generation;
    /// The tick at which the frames first found the tutorial over: its guide goes a few seconds later.
    std::optional<uint32_t> tutorial_end_tick;
    /// Where the guide's panel stood in the last frame.
    GuidePlace tutorial_guide_place { GuidePlace::Top };
};

/// One frame of the game view.
void draw_game_view(session::World const& world, persistence::GameSettings const& settings,
    render::GameSprites const& sprites, ViewFrame const& frame, GameViewState& state, ViewSink& sink, HudDrawing& hud);

/// Takes into `frame` what the World carries for it where the caller left it unset: the tutorial's time controls,
/// the own ship's forecast pose pair and the screen shake. Players' cosmetics are read from their records unless
/// `frame.cosmetics` says otherwise.
void take_world_frame_inputs(ViewFrame& frame, session::World const& world);

/// One step of the present-lead filter with the frame's lead in ms.
void filter_present_lead(GameViewState& state, double lead_ms);

/// The frame's offset in ticks from the newest simulated tick at `m_ms` on the process clock, before clamping: 0
/// when the tutorial's time runs otherwise.
double tick_clock_offset(session::World const& world, std::optional<TutorialView> const& tutorial, double m_ms);

/// The World's current tick.
inline uint32_t current_tick(session::World const& world) { return world.connection.tick; }

}
