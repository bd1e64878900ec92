// What the application uses where a seam was not given.
#include "session_slot/seams.h"

#include "drawing/game_view_drawing.h"
#include "drawing/renderer_seams.h"
#include "launch/app_native_probe.h"
#include "menu_models/menu_models.h"

namespace quellix::app {

namespace {

/// Where no sound device was given (a bench, a test), the sounds are dropped.
class SilentSound final : public SoundDevice {
public:
    void apply_sound_commands(std::vector<session::SoundCommand>, float, bool) override { }
};

}

Seams complete_seams(Seams seams, LaunchConfig const& launch)
{
    if (!seams.sheets)
        seams.sheets = std::make_shared<RendererSheets>(std::nullopt);
    if (!seams.menus)
        seams.menus = std::make_shared<ModelMenus>();
    if (!seams.drawing)
        seams.drawing = std::make_shared<GameViewDrawing>(nullptr, launch.environment.probe.load);
    if (!seams.sound)
        seams.sound = [] { return std::make_unique<SilentSound>(); };
    if (!seams.probe)
        seams.probe = [](EventLoopProxy, LaunchConfig const&) { return std::unique_ptr<AppNativeProbe>(); };
    if (!seams.update_check)
        seams.update_check = [] { return update::UpdateCheck::disabled(); };
    return seams;
}

}
