// What the application is built with besides its renderer and config: the doors to the outside of the process
// (the zone's sessions, the sign-in screen, the sound device) and the program's own parts that a test builds
// differently. The doors themselves are in session_host.h, sign_in_screen.h and sound_device.h; none of their
// methods answers by default, so an answer nobody wrote does not compile.
#pragma once

#include "app_events/app_event.h"
#include "launch/launch_config.h"
#include "session_slot/session_host.h"
#include "session_slot/sign_in_screen.h"
#include "session_slot/sound_device.h"
#include "update/update_check.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace quellix::app {

class RendererSheets;
class ModelMenus;
class GameViewDrawing;
class AppNativeProbe;

/// What the application is built with besides its renderer and config: the outside's seams (the zone's sessions,
/// the sign-in screen, the sound device) and the program's own parts that a test builds differently (the classic
/// sheets from another folder, the menus with a fixed clock, the drawing on a manual clock, a probe of its own).
/// Absent sheets are none to load (a session draws with an empty sprite set); absent menus and drawing are the
/// program's on the process clock; absent sound plays on no device; without a sign-in screen the connect form
/// is not shown; without a session factory no session starts; without a probe start no probe runs.
struct Seams {
    std::shared_ptr<RendererSheets> sheets;
    std::shared_ptr<SessionFactory> sessions;
    std::shared_ptr<ModelMenus> menus;
    std::shared_ptr<GameViewDrawing> drawing;
    /// Builds the sign-in screen when the connect form is to be shown.
    std::function<std::unique_ptr<SignInScreen>(LaunchConfig const&)> sign_in;
    std::function<std::unique_ptr<SoundDevice>()> sound;
    /// Starts the probe when the launch asks for it; none when it does not.
    std::function<std::unique_ptr<AppNativeProbe>(EventLoopProxy, LaunchConfig const&)> probe;
    /// Starts the update check whose status the login form shows; by default no check runs.
    std::function<update::UpdateCheck()> update_check;
    /// The folder whose pictures replace classic sheets at every session start; by default there is none.
    std::function<std::optional<std::filesystem::path>()> custom_graphics_folder;
    /// Called once, when the first frame has been presented: the program has shown that it runs. Required: the
    /// application will not start without it.
    std::function<void()> first_frame_presented;
};

/// The seams with every absent one filled in as said above.
Seams complete_seams(Seams seams, LaunchConfig const& launch);

}
