// What the application uses where a seam was not given, and the small shared helpers.
#include "app/seams.h"

#include "app/app_native_probe.h"
#include "app/game_view_drawing.h"
#include "app/menu_models.h"
#include "app/renderer_seams.h"
#include "app/running_state.h"
#include "render/game_sprites.h"

#include <algorithm>

namespace quellix::app {

namespace {

/// Where no sound device was given (a bench, a test), the sounds are dropped.
class SilentAudio final : public AudioEngine {
public:
    // Commands, master volume and the on flag are all ignored, so nothing is played.
    void apply_sound_commands(std::vector<session::SoundCommand>, float, bool) override { }
};

// Values above 32 bits clamp to the largest 32-bit value: 0x1'0000'0005 becomes 0xFFFFFFFF, while
// 7 stays 7.
uint32_t saturated_u32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFF'FFFFu)); }

}

SpriteSet::SpriteSet() = default;

// The sheets are moved onto the heap; game_sprites hands out pointers to them that stay put for
// the set's life.
SpriteSet::SpriteSet(render::GameSprites sheets)
    : m_sheets(std::make_unique<render::GameSprites>(std::move(sheets)))
{
}

SpriteSet::~SpriteSet() = default;

// Rectangle slots are compared with render::rect_slots_equal, while sizes, anchors and the delay
// flag use ==.
bool view_layouts_equal(ViewLayout const& a, ViewLayout const& b)
{
    return a.sizes == b.sizes && render::rect_slots_equal(a.rects, b.rects) && a.anchors == b.anchors
        && a.view_delay == b.view_delay;
}

session::ViewLayout client_view_layout(ViewLayout const& layout)
{
    session::ViewLayout converted;
    // The loop stops at the shorter of the two rectangle arrays. An empty slot leaves the
    // converted rectangle at its default.
    for (std::size_t i = 0; i < converted.rects.size() && i < layout.rects.size(); ++i) {
        if (auto const& rect = layout.rects[i])
            converted.rects[i] = session::LayoutRect { rect->x, rect->y, rect->width, rect->height };
    }
    converted.view_anchor = { saturated_u32(layout.anchors[0]), saturated_u32(layout.anchors[1]) };
    // The sizes are read in a fixed order: 0 is the view width, 1 the view height, 2 the interface
    // width and 3 the interface height.
    converted.view_width = layout.sizes[0];
    converted.view_height = layout.sizes[1];
    converted.hud_width = layout.sizes[2];
    converted.hud_height = layout.sizes[3];
    converted.view_delay = layout.view_delay;
    return converted;
}

// The shared pending flag travels inside the event. The answer is false when the proxy's send
// yields no value.
bool SimWaker::wake() const { return proxy.send_event(app_event::SimStepped { wake_pending }).has_value(); }

// Only the sheets, menus, drawing, audio, probe and update check get defaults here. Sessions,
// login_form, custom_graphics_folder and first_frame_presented stay as they were given.
Seams complete_seams(Seams seams, LaunchConfig const& launch)
{
    if (!seams.sheets)
        seams.sheets = std::make_shared<RendererSheets>(std::nullopt);
    if (!seams.menus)
        seams.menus = std::make_shared<ModelMenus>();
    if (!seams.drawing)
        seams.drawing = std::make_shared<GameViewDrawing>(nullptr, launch.environment.probe.load);
    if (!seams.audio)
        seams.audio = [] { return std::make_unique<SilentAudio>(); };
    if (!seams.probe)
        seams.probe = [](EventLoopProxy, LaunchConfig const&) { return std::unique_ptr<AppNativeProbe>(); };
    if (!seams.update_check)
        seams.update_check = [] { return update::UpdateCheck::disabled(); };
    return seams;
}

Session* active_session(RunningState& state)
{
    auto* active = std::get_if<slot::Active>(&state.session);
    return active ? active->session.get() : nullptr;
}

SessionHost* session_host(RunningState& state)
{
    auto* session = active_session(state);
    return session ? session->host.get() : nullptr;
}

}
