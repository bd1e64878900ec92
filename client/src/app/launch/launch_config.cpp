// The launch environment: every variable the application, its renderer, the latency probe and the traces heed,
// read in one place.
#include "launch/launch_config.h"

#include "base/env.h"
#include "launch/app_native_probe.h"
#include "render/render_env.h"

namespace quellix::app {

namespace {

// An empty value counts as unset: DISPLAY set to "" gives none, the same as DISPLAY not set at
// all.
std::optional<std::string> non_empty(std::optional<std::string> value)
{
    if (value && value->empty())
        return std::nullopt;
    return value;
}

std::optional<std::string_view> view_of(std::optional<std::string> const& value)
{
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

}

LaunchEnvironment read_launch_environment(base::EnvLookup const& env)
{
    // on takes only exactly "1", so an unset variable or "true" stays off. not_off turns off only
    // on exactly "0", so an unset variable or "false" stays on.
    auto const on = [&](char const* name) { return env(name) == "1"; };
    auto const not_off = [&](char const* name) { return env(name) != "0"; };

    LaunchEnvironment read;
    read.sim_thread = not_off("QUELLIX_SIM_THREAD");
    read.unlock_fps = on("QUELLIX_UNLOCK_FPS");
    read.async_acquire = not_off("QUELLIX_ASYNC_ACQUIRE");
    read.late_input = on("QUELLIX_LATE_INPUT");
    read.fullscreen = on("QUELLIX_FULLSCREEN");
    read.motion_smoothing = render::parse_motion_smoothing(view_of(env("QUELLIX_MOTION_SMOOTHING")));
    read.ui_feedback_changes_only = not_off("QUELLIX_UI_FEEDBACK_CHANGES_ONLY");

    // Kept whole so that backend_asked records whether QUELLIX_BACKEND was set at all, whatever
    // text parse_backend makes of it.
    auto const backend = env("QUELLIX_BACKEND");
    read.render.backend = render::parse_backend(view_of(backend));
    read.render.backend_asked = backend.has_value();
    // The present mode depends on unlock_fps, so unlock_fps has to be read before this line.
    read.render.present_mode = render::parse_present_mode(view_of(env("QUELLIX_PRESENT")), read.unlock_fps);
    read.render.frame_latency = render::parse_frame_latency(view_of(env("QUELLIX_FRAME_LATENCY")));
    read.frame_trace_path = env("QUELLIX_FRAME_TRACE");
    read.draw_trace_path = env("QUELLIX_DRAW_TRACE");
    // Set at all, whatever the value: the acquisition worker stamps its times for the trace.
    read.render.frame_trace = read.frame_trace_path.has_value();

    // The CSV path is the value as given. native_dispatch_mode also takes it, so the dispatch mode
    // is Off when QUELLIX_NATIVE_PROBE is unset.
    auto const probe = env("QUELLIX_NATIVE_PROBE");
    read.probe.csv_path = probe;
    read.probe.thread.seconds = native_latency::parse_probe_seconds(env("QUELLIX_NATIVE_PROBE_SECONDS"));
    read.probe.thread.lifecycle = on("QUELLIX_NATIVE_PROBE_LIFECYCLE");
    read.probe.thread.repel_keys = on("QUELLIX_NATIVE_REPEL_KEYS");
    read.probe.thread.prediction_keys = on("QUELLIX_NATIVE_PREDICTION_KEYS");
    read.probe.window = parse_probe_window_switches(
        env("QUELLIX_NATIVE_FOCUS"), env("QUELLIX_NATIVE_LARGEST_MONITOR"), env("QUELLIX_NATIVE_SIZE"));
    read.probe.synthetic_only = on("QUELLIX_NATIVE_SYNTHETIC_ONLY");
    read.probe.dispatch_mode = native_dispatch_mode(probe, env("QUELLIX_NATIVE_DISPATCH"));
    // Without the probe, the control trace path and the load stay none even when their own
    // variables are set.
    if (probe) {
        read.probe.control_trace_path = env("QUELLIX_CONTROL_TRACE");
        // The load is looked up only when QUELLIX_NATIVE_LOAD is set, and its name is handed to
        // classic_load_named as it stands.
        if (auto const load = env("QUELLIX_NATIVE_LOAD"))
            read.probe.load = render::classic_load_named(*load);
    }

    // DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR go through non_empty; the earlier variables
    // keep an empty value as given.
    read.x_display = non_empty(env("DISPLAY"));
    read.wayland_display = non_empty(env("WAYLAND_DISPLAY"));
    read.runtime_folder = non_empty(env("XDG_RUNTIME_DIR"));
    return read;
}

}
