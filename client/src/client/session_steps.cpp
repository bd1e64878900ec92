// The steps whose models are not wired into the session yet: each does nothing, and the session runs without it.
#include "client/session_steps.h"

namespace quellix::client {

void install_cached_files(Client&) { }
void handle_lost_file(Client&, net::LostFile const&) { }

void apply_own_ship_hits(Client&) { }
void send_owed_items(Client&) { }
void queue_weapon_event_sounds(Client&) { }
void queue_view_events(Client&) { }

void statbox_keys(Client&, SimInput const&, persistence::GameSettings const&, uint32_t) { }
void queue_tick_sounds(Client&) { }
void layout_radar(Client&) { }
void tick_lvz_timers(Client&) { }
void expire_hud_elements(Client&, uint32_t) { }
void run_demonstrations(Client&, uint32_t) { }
void write_probe_rows(Client&) { }

void statbox_auto_show(Client&, persistence::GameSettings const&, uint32_t) { }
void queue_session_sounds(Client&, persistence::GameSettings const&) { }

void note_clip_objects(Client&) { }
void record_clip_frame(Client&) { }
void note_clip_position_report(Client&, net::packet::PositionReport const&) { }
void hand_over_pending_clip(Client&) { }

}
