// The steps whose models are not wired into the session yet (each does nothing, and the session runs without it),
// and the latency probe's tick rows.
#include "client/session_steps.h"

#include "client/client.h"
#include "native_latency/control_trace.h"
#include "native_latency/probe_csv.h"

namespace quellix::client {

void layout_radar(Client&) { }
void run_demonstrations(Client&, uint32_t) { }

void write_probe_rows(Client& client, SimInput const& input)
{
    auto& world = client.world;
    native_latency::write_probe_tick_rows({ world.dispatch_ring, world.probe_ticked });
    native_latency::trace_forecast_check(native_latency::process_control_trace(), world, input.actions);
}

}
