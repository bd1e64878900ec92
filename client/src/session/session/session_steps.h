// The steps of a session that belong to models wired elsewhere: the tick (client_tick) and the construction
// (client_new) call each of them at its place in their fixed order, and each has its body in the module that
// owns the work.
//
// Lists that cross from a controller to the session (the ship's sparks, sounds and damage records, the
// spectator's sounds) are emptied by the tick right after the step that consumes them, so they never grow while
// a step does nothing with them.
#pragma once

#include "base/result.h"
#include "death_clip/recorder.h"
#include "net/connection.h"
#include "net/packet/c2s.h"
#include "persistence/game_settings.h"
#include "session/held_actions.h"
#include "tutorial/tutorial_director.h"

#include <cstdint>
#include <optional>

namespace quellix::session {

struct Client;

// --- The offline tutorial ---

/// The pacing of a running tutorial, which the tick's catch-up rule reads and advances.
using TutorialPace = tutorial::TutorialPace;

/// The pacing of the session's tutorial; none while no tutorial runs.
TutorialPace* tutorial_pace(Client& client);
/// Builds the tutorial director of a session without a zone, at local tick `now`.
void start_tutorial_director(Client& client, uint32_t now);
/// Once per call while a tutorial runs: the actions the stage allows (cutting `input` down), the director's
/// tick, and the chat lines it delayed.
void run_tutorial_step(Client& client, persistence::GameSettings const& settings, SimInput& input);
/// Once per simulation tick while a tutorial runs, after the player update.
void run_tutorial_hooks(Client& client);
/// Once per call while a tutorial runs and the client is not in the background: the director's outbox.
void drain_tutorial_outbox(Client& client);
/// Installs the built-in tutorial map as the offline start's map file; success leaves the session playing.
Result<void, net::packet::ConnectError> install_tutorial_map(Client& client);

// --- Files ---

/// The per-zone file cache's copies, read on (platform::CACHE_READ_BYTES_PER_STEP a step), and once all are in,
/// matched against the pending files and installed, each distinct file (name and CRC-32) once however often the
/// listing names it, the next file requested. The map's copy is then read a slice a step (read_arena_map). A map past
/// the arena's bytes ends the session and is returned as the error.
Result<void, net::packet::ConnectError> install_cached_files(Client& client);
/// Reads the arena's map on, MAP_READ_BYTES_PER_STEP in all: inflates what came from the zone, takes its CRC-32 and
/// reads its tile records as they come. A map read whole is installed (the World's map, the view's map event, the
/// security answer's tiles, HeldMap), and one from the zone cached then, on the cache's writer. A map that does not
/// inflate or cannot be read, or takes the arena past its bytes, ends the session and is returned as the error.
Result<void, net::packet::ConnectError> read_arena_map(Client& client);
/// Reads the arena's archives on, once the map is in, ARCHIVE_READ_BYTES_PER_STEP in all (the CRC-32 of a file from
/// the zone taken first), the oldest first. An archive read is
/// installed; one that cannot be read, or whose objects would take the arena past lvz::MAX_LVZ_OBJECTS, is logged
/// and counts as installed. One refused for its own content (it cannot be read, or defines more objects than one arena
/// may hold: refused as soon as its definitions pass that) is remembered in the zone's cache under its name and its
/// content's CRC-32, when that is the checksum the zone listed it with, so that a later visit does not fetch it again;
/// one refused for the room the arena's other archives took, or that came damaged, is fetched again. When no file is
/// pending or waiting to be read any more the session starts playing.
void read_arena_archives(Client& client);
/// A file the zone sent past the file cap: failed as a file that cannot be read (the map's failure is returned).
Result<void, net::packet::ConnectError> handle_lost_file(Client& client, net::LostFile const& lost);

// --- Weapon events of a tick (after each weapon step) ---

/// The tick's weapon hits on the own ship.
void apply_own_ship_hits(Client& client);
/// What the zone must be told of the tick's ball, goal, door and attach events, and the damage report.
void send_owed_items(Client& client);
/// The weapon trails (as the settings ask for them), the controller's sparks and the weapon events as view
/// events; not in the background.
void queue_view_events(Client& client, persistence::GameSettings const& settings);

// --- Once per simulation tick ---

/// The statbox keys of the tick.
void statbox_keys(Client& client, SimInput const& input, persistence::GameSettings const& settings, uint32_t now);
/// The radar's layout in the playing and disconnected phases; not in the background.
void layout_radar(Client& client, persistence::GameSettings const& settings);
/// The lvz objects' timers.
void tick_lvz_timers(Client& client);
/// The rich HUD elements and the notification cards expire against the server's time.
void expire_hud_elements(Client& client, uint32_t server_tick);
/// The demonstrations asked for in the environment, in the playing phase.
void run_demonstrations(Client& client, uint32_t server_tick);
/// The latency probe's tick rows and the control trace's forecast check, on the tick's input: the hook the
/// measurement code above the session installs (none by default).
void write_probe_rows(Client& client, SimInput const& input);
using ProbeRowsHook = void (*)(Client&, SimInput const&);
void set_probe_rows_hook(ProbeRowsHook hook);

// --- Once per call ---

/// The statbox shows itself once for a while, as its auto-hide setting says.
void statbox_auto_show(Client& client, persistence::GameSettings const& settings, uint32_t now);

// --- Death clips ---

/// The objects the tick's weapon events name, kept for a clip.
void note_clip_objects(Client& client);
/// One tick's frame for a clip.
void record_clip_frame(Client& client);
/// A position report that left, noted in the clip's events.
void note_clip_position_report(Client& client, net::packet::PositionReport const& report);
/// A finished clip goes to its upload.
void hand_over_pending_clip(Client& client);
/// The zone named where clips go, or (none) that they go nowhere any more.
void set_clip_upload_target(Client& client, std::optional<death_clip::ClipTarget> target);

}
