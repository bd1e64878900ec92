// AppEvent: what other threads post to the window event loop. No worker touches the application itself; each
// asks the main thread through one of these. The loop, its handler and its proxy are spoken here in these events.
#pragma once

#include "native_latency/native_probe.h"
#include "window/event_loop.h"
#include "window/sdl_event_loop.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quellix::app {

struct RunningState;

namespace app_event {
/// The latency probe's deferred frame comes back through the loop behind the input queued before it.
struct FrameToken {
    uint64_t token;
};
/// The drawable-acquire worker finished an acquisition.
struct DrawableAcquired { };
/// The latency probe's scripted window change (resize, minimise, restore).
struct ProbeLifecycleStep {
    native_latency::LifecycleStep step;
};
/// A key the latency probe types.
struct ProbeSyntheticKey {
    uint64_t probe_id;
    double posted_ms;
    uint8_t key;
    bool pressed;
};
/// The latency probe's dispatch record.
struct ProbeDispatch {
    std::array<uint8_t, 32> record;
};
/// A running state built elsewhere replaces the current one.
struct RunningStateReady {
    std::shared_ptr<RunningState> state;
};
/// The 1 ms wake of a simulation that runs on the main thread.
struct WakeTick { };
/// Ends the event loop.
struct Exit { };
/// The simulation published a step. The flag is the host's wake-pending flag, cleared here so that the host
/// can post the next one.
struct SimStepped {
    std::shared_ptr<std::atomic<bool>> wake_pending;
};
/// New sign-in credentials for the running session.
struct StartSession {
    std::string display_name;
    std::string token;
};
struct TutorialText {
    std::string text;
};
/// Online fields, user name and password for a background connection.
struct PrepareOnline {
    std::string field_1;
    std::string field_2;
    std::string username;
    std::string password;
};
struct Promote { };
struct SetBanner {
    std::string banner;
};
/// A custom graphic of the player's: the slot's name and the picture file's bytes, or none to clear it.
struct LoadCustomGraphics {
    std::string sheet;
    std::optional<std::vector<uint8_t>> image;
};
/// The zone connection a session start waits for has been made (or has failed): the loop runs the update,
/// which takes the result. Connecting runs on a worker so that a slow name lookup never stalls the window.
struct ZoneConnected { };
/// A desktop notification asks for the user's attention; only the main thread touches the window.
struct RequestAttention {
    bool critical;
};
/// A desktop notification was clicked: the window comes back from the taskbar and to the front.
struct ActivateWindow { };
}

using AppEvent = std::variant<app_event::FrameToken, app_event::DrawableAcquired, app_event::ProbeLifecycleStep,
    app_event::ProbeSyntheticKey, app_event::ProbeDispatch, app_event::RunningStateReady, app_event::WakeTick,
    app_event::Exit, app_event::SimStepped, app_event::StartSession, app_event::TutorialText, app_event::PrepareOnline,
    app_event::Promote, app_event::SetBanner, app_event::LoadCustomGraphics, app_event::ZoneConnected,
    app_event::RequestAttention, app_event::ActivateWindow>;

using ApplicationHandler = BasicApplicationHandler<AppEvent>;
using EventLoop = BasicEventLoop<AppEvent>;
using EventSink = BasicEventSink<AppEvent>;
using EventLoopProxy = BasicEventLoopProxy<AppEvent>;
using SdlEventLoop = BasicSdlEventLoop<AppEvent>;

}
