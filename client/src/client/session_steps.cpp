// The steps whose models are not wired into the session yet (each does nothing, and the session runs without it),
// and the latency probe's tick rows.
#include "client/session_steps.h"

#include <atomic>

namespace quellix::client {

void run_demonstrations(Client&, uint32_t) { }

namespace {

std::atomic<ProbeRowsHook> g_probe_rows { nullptr };

}

void set_probe_rows_hook(ProbeRowsHook hook) { g_probe_rows.store(hook); }

void write_probe_rows(Client& client, SimInput const& input)
{
    if (auto const hook = g_probe_rows.load())
        hook(client, input);
}

}
