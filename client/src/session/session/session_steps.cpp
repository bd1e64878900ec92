// The latency probe's tick rows: the hook the measurement code above the session installs.
#include "session/session_steps.h"

#include <atomic>

namespace quellix::session {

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
