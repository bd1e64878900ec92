// The seams' do-nothing defaults and the small shared helpers.
#include "app/seams.h"

#include "app/running_state.h"

namespace quellix::app {

namespace {

WorldView const g_empty_world;

/// Until the renderer loads the classic sheets, a session draws with an empty sprite set.
class EmptySheets final : public SheetLoader {
public:
    std::optional<Sprites> poll(FrameRenderer&) override { return std::make_shared<SpriteSet>(); }
};

}

WorldView const& SessionHost::world() const { return g_empty_world; }

bool view_layouts_equal(ViewLayout const& a, ViewLayout const& b)
{
    return a.sizes == b.sizes && render::rect_slots_equal(a.rects, b.rects) && a.anchors == b.anchors
        && a.view_delay == b.view_delay;
}

bool SimWaker::wake() const { return proxy.send_event(app_event::SimStepped { wake_pending }).has_value(); }

Seams complete_seams(Seams seams)
{
    if (!seams.sheets)
        seams.sheets = std::make_shared<EmptySheets>();
    if (!seams.menus)
        seams.menus = std::make_shared<Menus>();
    if (!seams.drawing)
        seams.drawing = std::make_shared<ViewDrawing>();
    if (!seams.login_form)
        seams.login_form = [](LaunchConfig const&) { return std::make_unique<LoginForm>(); };
    if (!seams.audio)
        seams.audio = [] { return std::make_unique<AudioEngine>(); };
    if (!seams.probe)
        seams.probe = [](EventLoopProxy, bool) { return std::unique_ptr<NativeProbe>(); };
    if (!seams.update_check)
        seams.update_check = [] { return update::UpdateCheck::disabled(); };
    if (!seams.first_frame_presented)
        seams.first_frame_presented = [] {};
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
