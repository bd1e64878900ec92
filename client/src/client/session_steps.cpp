// The steps whose models are not wired into the session yet: each does nothing, and the session runs without it.
#include "client/session_steps.h"

namespace quellix::client {

void layout_radar(Client&) { }
void run_demonstrations(Client&, uint32_t) { }
void write_probe_rows(Client&) { }

void note_clip_objects(Client&) { }
void record_clip_frame(Client&) { }
void note_clip_position_report(Client&, net::packet::PositionReport const&) { }
void hand_over_pending_clip(Client&) { }

}
