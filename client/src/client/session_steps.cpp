// The steps whose models are not wired into the session yet: each does nothing, and the session runs without it.
#include "client/session_steps.h"

namespace quellix::client {

TutorialPace* tutorial_pace(Client&) { return nullptr; }
void start_tutorial_director(Client&, uint32_t) { }
void run_tutorial_step(Client&, persistence::GameSettings const&, SimInput&) { }
void run_tutorial_hooks(Client&) { }
void drain_tutorial_outbox(Client&) { }

Result<void, net::packet::ConnectError> install_tutorial_map(Client&)
{
    // Without the built-in map the offline session stays where it is: connected to nobody, not playing.
    return {};
}

void install_cached_files(Client&) { }
void handle_lost_file(Client&, net::LostFile const&) { }

void send_owed_items(Client&) { }

void layout_radar(Client&) { }
void tick_lvz_timers(Client&) { }
void run_demonstrations(Client&, uint32_t) { }
void write_probe_rows(Client&) { }

void note_clip_objects(Client&) { }
void record_clip_frame(Client&) { }
void note_clip_position_report(Client&, net::packet::PositionReport const&) { }
void hand_over_pending_clip(Client&) { }

}
