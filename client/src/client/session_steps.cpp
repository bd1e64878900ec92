// The steps whose models are not wired into the session yet: each does nothing, and the session runs without it.
#include "client/session_steps.h"

namespace quellix::client {

void run_demonstrations(Client&, uint32_t) { }
void write_probe_rows(Client&) { }

}
