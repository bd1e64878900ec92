// The probe's poster on the event loop and the application's handle on the running probe.
#include "lib/native_probe.h"

#include "base/env.h"
#include "lib/app_event.h"
#include "native_latency/control_trace.h"
#include "native_latency/native_probe.h"

namespace quellix::lib {

namespace {

// Carries the probe thread's requests onto the application's event loop. Each post wraps its
// arguments in an app_event and returns true only when the proxy's send_event returns a value, so
// the probe can tell a delivered event from a refused one.
class ProxyPoster final : public native_latency::ProbePoster {
public:
    explicit ProxyPoster(EventLoopProxy proxy)
        : m_proxy(std::move(proxy))
    {
    }
    // The record crosses the loop in its encoded form; AppNativeProbe::write_dispatch_row decodes
    // it again on the application side.
    bool post_dispatch(native_latency::ProbeRecord const& record) override
    {
        return m_proxy.send_event(app_event::ProbeDispatch { native_latency::encode_probe_record(record) }).has_value();
    }
    // The key state travels as a byte after the id and the post time: 1 for down, 0 for up.
    bool post_key(uint8_t key, bool down, uint64_t id, double posted_ms) override
    {
        return m_proxy
            .send_event(app_event::ProbeSyntheticKey { id, posted_ms, key, static_cast<uint8_t>(down ? 1 : 0) })
            .has_value();
    }
    bool post_lifecycle(uint8_t step) override
    {
        return m_proxy.send_event(app_event::ProbeLifecycleStep { step }).has_value();
    }
    bool post_exit() override { return m_proxy.send_event(app_event::Exit {}).has_value(); }

private:
    EventLoopProxy m_proxy;
};

// Holds the probe's handle, used by finish, and the dispatch mode fixed when the probe started.
class AppNativeProbe final : public NativeProbe {
public:
    AppNativeProbe(native_latency::ProbeHandle handle, uint8_t mode)
        : m_handle(std::move(handle))
        , m_mode(mode)
    {
    }
    uint8_t dispatch_mode() const override { return m_mode; }
    void count_update() override { native_latency::count_probe_app_update(); }
    void control_trace(std::string_view kind, uint64_t token) override
    {
        // A cancellation names no dispatch: whichever was pending is gone.
        if (kind == "dispatch_cancel")
            native_latency::write_control_trace_record({ { "kind", kind } });
        else
            native_latency::write_control_trace_record({ { "id", token }, { "kind", kind } });
    }
    void write_dispatch_row(std::array<uint8_t, 32> const& record) override
    {
        native_latency::write_probe_dispatch_row(native_latency::decode_probe_record(record));
    }
    void finish() override { m_handle.finish(); }

private:
    native_latency::ProbeHandle m_handle;
    uint8_t m_mode;
};

}

// The probe variable only has to be set; its value is not read. With the probe set and dispatch
// "late" the mode is 2; with dispatch unset, both comparisons are false and the mode is 0.
uint8_t native_dispatch_mode(std::optional<std::string> const& probe, std::optional<std::string> const& dispatch)
{
    if (!probe)
        return 0;
    if (dispatch == "late")
        return 2;
    if (dispatch == "double")
        return 1;
    return 0;
}

std::unique_ptr<NativeProbe> start_app_native_probe(EventLoopProxy proxy, bool tutorial)
{
    auto handle = native_latency::start_native_probe(std::make_unique<ProxyPoster>(std::move(proxy)), tutorial);
    // When the probe library gives no handle, the caller gets null and no probe runs.
    if (!handle)
        return nullptr;
    // The environment is read once here, so changing the variables later in the run leaves the
    // mode as it was.
    return std::make_unique<AppNativeProbe>(std::move(*handle),
        native_dispatch_mode(base::env_var("QUELLIX_NATIVE_PROBE"), base::env_var("QUELLIX_NATIVE_DISPATCH")));
}

}
