// LaunchConfig: everything the window application needs to start. The entry derives it from the command line and
// the environment, read once; the application copies it whenever a running state or a session is built, and hands
// the renderer's, the probe's and the traces' parts to them.
#pragma once

#include "base/env.h"
#include "native_latency/native_probe.h"
#include "persistence/game_settings.h"
#include "render/classic_load.h"
#include "render/render_env.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quellix::app {

/// The program's window: its title and its logical inner size.
inline constexpr char const* WINDOW_TITLE = "Zorvane: Quellix";
inline constexpr uint32_t WINDOW_WIDTH = 800;
inline constexpr uint32_t WINDOW_HEIGHT = 600;

/// The render target size pinned by --bench-size, in physical pixels.
struct BenchSize {
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(BenchSize const&) const = default;
};

/// How the input latency probe wants its window.
struct ProbeWindowSwitches {
    /// QUELLIX_NATIVE_FOCUS exactly "1": focus the window once it exists.
    bool focus { false };
    /// QUELLIX_NATIVE_LARGEST_MONITOR exactly "1": place the window on the largest monitor.
    bool largest_monitor { false };
    /// QUELLIX_NATIVE_SIZE as "<width>x<height>" within 640..7680 x 480..4320: the inner size in physical pixels.
    std::optional<std::pair<uint32_t, uint32_t>> size;
    bool operator==(ProbeWindowSwitches const&) const = default;
};

/// How the probe's frames are dispatched (QUELLIX_NATIVE_DISPATCH).
enum class DispatchMode : uint8_t {
    /// Frames run as they come.
    Off,
    /// "double": each frame runs when its token comes back through the loop, behind the input queued before it.
    Double,
    /// "late": as Double, with an update and a drawing before the token is posted.
    Late,
};

/// What the input latency probe asks of the application while it runs (the probe itself starts only when
/// QUELLIX_NATIVE_PROBE names its file and the tutorial runs).
struct ProbeSwitches {
    /// QUELLIX_NATIVE_PROBE: the probe's CSV file; none: no probe.
    std::optional<std::string> csv_path;
    /// The probe thread's duration and keys: QUELLIX_NATIVE_PROBE_SECONDS (1 to 300), QUELLIX_NATIVE_PROBE_LIFECYCLE,
    /// QUELLIX_NATIVE_REPEL_KEYS and QUELLIX_NATIVE_PREDICTION_KEYS (each exactly "1"). The repel keys also hold
    /// the tutorial's slow motion on the probe's first key.
    native_latency::ProbeThreadSettings thread;
    /// QUELLIX_CONTROL_TRACE, kept only with QUELLIX_NATIVE_PROBE set: the control trace's file.
    std::optional<std::string> control_trace_path;
    ProbeWindowSwitches window;
    /// QUELLIX_NATIVE_SYNTHETIC_ONLY exactly "1": only the probe's own keys are played.
    bool synthetic_only { false };
    /// QUELLIX_NATIVE_DISPATCH with QUELLIX_NATIVE_PROBE set.
    DispatchMode dispatch_mode { DispatchMode::Off };
    /// QUELLIX_NATIVE_PROBE set and QUELLIX_NATIVE_LOAD exactly "busy" or "stress": the synthetic load drawn.
    std::optional<render::ClassicLoad> load;
};

/// What the environment's variables ask of this run. Read once at start; the defaults are those of a run whose
/// environment sets none of them.
struct LaunchEnvironment {
    /// QUELLIX_SIM_THREAD not "0": a session's simulation runs on its own thread; "0" steps it on the main thread,
    /// woken every millisecond.
    bool sim_thread { true };
    /// QUELLIX_UNLOCK_FPS exactly "1": frames are not spaced without vertical sync.
    bool unlock_fps { false };
    /// QUELLIX_ASYNC_ACQUIRE not "0": surface images are acquired on the drawable-acquire worker.
    bool async_acquire { true };
    /// QUELLIX_LATE_INPUT exactly "1": input is dispatched late in the frame.
    bool late_input { false };
    /// QUELLIX_FULLSCREEN exactly "1": the window opens borderless fullscreen.
    bool fullscreen { false };
    /// QUELLIX_MOTION_SMOOTHING exactly "0" or "1": motion smoothing for this run, the stored setting kept.
    std::optional<bool> motion_smoothing;
    /// QUELLIX_UI_FEEDBACK_CHANGES_ONLY not "0": the focus state and the view layout are sent only when they changed.
    bool ui_feedback_changes_only { true };
    /// The renderer's switches (QUELLIX_BACKEND, QUELLIX_PRESENT with QUELLIX_UNLOCK_FPS, QUELLIX_FRAME_LATENCY, and
    /// whether QUELLIX_FRAME_TRACE is set), handed to each render state built.
    render::RenderEnv render;
    /// QUELLIX_FRAME_TRACE and QUELLIX_DRAW_TRACE: the files of the process's frame and draw traces.
    std::optional<std::string> frame_trace_path;
    std::optional<std::string> draw_trace_path;
    ProbeSwitches probe;
    /// DISPLAY and WAYLAND_DISPLAY when not empty: named when no window can be made.
    std::optional<std::string> x_display;
    std::optional<std::string> wayland_display;
    /// XDG_RUNTIME_DIR when not empty: where Wayland's default socket is looked for when WAYLAND_DISPLAY is unset.
    std::optional<std::string> runtime_folder;
};

/// The launch environment of the variables `env` gives (the entry gives base::process_environment()).
LaunchEnvironment read_launch_environment(base::EnvLookup const& env);

/// Copied whenever a running state or a session is built; plain copies are deep.
struct LaunchConfig {
    std::string username;
    std::string password;
    /// Filled only by the online preparation of a running session.
    std::optional<std::string> online_field_1;
    std::optional<std::string> online_field_2;
    /// Always present when built from the command line.
    std::optional<std::string> host;
    std::optional<std::string> scene;
    std::optional<std::string> auth_url;
    persistence::GameSettings settings;
    std::optional<BenchSize> bench_size;
    /// Always present when built from the command line.
    std::optional<uint16_t> port;
    /// The arena the session's first arena login asks for: none for any public arena. A session started from the
    /// sign-in form after a lost connection asks for the one the pilot was in.
    std::optional<std::string> arena;
    bool bench { false };
    bool tutorial { false };
    bool show_connect_form { false };
    LaunchEnvironment environment;
};

/// Developer user name used when --password is given alone.
inline constexpr char const* DEFAULT_DEV_USERNAME = "quellix";
inline constexpr uint16_t DEFAULT_ZONE_PORT = 5000;
inline constexpr char const* LOCAL_ZONE_HOST = "127.0.0.1";

}
