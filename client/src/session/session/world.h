// The World: the part of a zone session that the view reads (the arena with its players, weapons, balls, flags
// and prizes, the map, the settings, the own ship's or the spectator's controller, the chat, statbox, cards,
// rich HUD and timed messages, the player's identity lists, and a copy of the connection's figures), and its
// snapshot, the immutable copy the simulation publishes after every step for the other threads to draw from.
//
// Ownership and threads:
// - The live World is the first member of its Client and is written only on the thread that runs that client
//   (the simulation thread, or the main thread when the simulation runs inline).
// - A snapshot is a std::shared_ptr<World const>: nobody writes it after publication, and it lives until its
//   last holder lets it go, whether or not its client still exists.
// - The large members are shared between the live World and its snapshots instead of copied: the player records
//   (in chunks of player::PLAYER_CHUNK_RECORDS) and the player id map, the map's tile grid and its object and door
//   lists, the lvz objects with their lists and pending updates (in nodes of 32), the rich HUD elements and the
//   private partners' times (in chunks), the chat's message ring and the arena settings. All but the settings
//   copy themselves before a write while another holder shares them (copy on write), the settings are replaced
//   whole and never changed. Only the simulation thread makes new shares and only it writes, so a holder on
//   another thread never sees a change: a count of one on that thread means nobody else can hold the storage. A
//   snapshot so costs the parts written since the last one, not the lists a zone can make long (65,535 players,
//   as many rich HUD elements, a door on every tile, 65,536 lvz objects): the simulation writes a record only
//   where a value changes.
// - What only the simulation uses to find its work (the lvz timers, the rich HUD's deadlines, the order of the
//   partners' stamps) is left out of a snapshot (base::Uncopied), and the players who cannot act are passed over
//   by the tick's loops (player::PlayerTable::for_each_awake), so that a step costs what changed.
//
// Extension: a member added to World is copied by clone_world with the rest (it copies member by member); a
// member that a zone can make long should share its storage copy-on-write as those above do.
#pragma once

#include "arena_settings/arena_settings.h"
#include "base/clock.h"
#include "chat/chat_state.h"
#include "lvz/lvz_objects.h"
#include "map/map.h"
#include "net/connection_phase.h"
#include "net/packet/s2c_extension.h"
#include "persistence/persisted_config.h"
#include "player/player.h"
#include "rich_hud/rich_hud.h"
#include "server_notifications/notification_cards.h"
#include "session/probe_records.h"
#include "session/radar_layout.h"
#include "simulation/flag/flags.h"
#include "simulation/player_simulation.h"
#include "simulation/prize/prizes.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/spectate_controller/spectate_controller.h"
#include "simulation/timed_messages.h"
#include "statbox/statbox.h"
#include "tutorial/tutorial_director.h"
#include "tutorial/tutorial_guide.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quellix::session {

/// One entry the zone attached to a player: a kind and its parameter bytes (the form of a cosmetic).
using PlayerEntry = net::packet::PlayerEntry;

/// The own player's controller: none before the zone gives the own player a ship or the spectator's seat, the
/// own ship's while it flies, the spectator's while it spectates.
using Controller = std::variant<std::monostate, simulation::ship_controller::ShipController,
    simulation::spectate_controller::SpectateController>;

/// The radar's state that the session and the ship control share with the HUD.
struct RadarState {
    /// The part of the world the radar covers (thousandths of a pixel); an antiwarp ship outside it does not
    /// block a warp. Laid out by the radar step of the tick; empty until then.
    simulation::ship_controller::WorldRect view {};
    /// Changes when a new map is installed, so that the radar draws its map picture again.
    uint32_t map_generation { 0 };
    /// The FullRadar action is held.
    bool full_radar { false };
    /// The radar's window and pictures as the last tick in play laid them out.
    RadarLayout layout;
};

/// The connection's figures the view shows, copied by every simulation tick.
struct ConnectionCopy {
    /// The session's current tick (31 bits).
    uint32_t tick { 0 };
    /// The clock offset in force: whole ticks and the fraction.
    int32_t clock_offset { 0 };
    float tick_fraction { 0.0f };
    /// The mean round trip of the clock samples, ms: the ping the view shows.
    int32_t round_trip_ms { 0 };
    player::PlayerId own_id { player::NO_PLAYER };
    net::ConnectionPhase phase { net::ConnectionPhase::Initialization };
    /// The connection ended because nothing came from the zone for too long (its watchdog or its connect deadline
    /// fired). A zone that ordered the client off, or any other end, leaves it false: the view's warning that no
    /// data is coming belongs to a silent zone only.
    bool zone_silent { false };
    bool logged_in { false };

    /// The zone's tick at `now_ms` on the process clock by the clock offset copied here: the tick the connection's
    /// clock sync gives at that time.
    uint32_t server_tick_at(double now_ms) const { return base::offset_tick(now_ms, clock_offset, tick_fraction); }
    /// The zone's clock at `now_ms` in ticks before the offset's whole ticks: its part after the point is the part of
    /// the tick of server_tick_at gone by.
    double server_ticks_at(double now_ms) const { return base::offset_ticks(now_ms, tick_fraction); }

    bool operator==(ConnectionCopy const&) const = default;
};

/// The spectator's camera, in tiles; the own ship's drawn position while it has one.
struct CameraPosition {
    float x_tiles { 0.0f };
    float y_tiles { 0.0f };

    bool operator==(CameraPosition const&) const = default;
};

/// The own ship's forecast pose pair, between whose ends the view draws the own ship while local input prediction
/// is on: world units, and thousandths of a facing.
struct OwnPosePair {
    int32_t previous_x { 0 };
    int32_t previous_y { 0 };
    int32_t next_x { 0 };
    int32_t next_y { 0 };
    int32_t rotation_base { 0 };
    int32_t rotation_delta { 0 };
    uint16_t player { 0 };

    bool operator==(OwnPosePair const&) const = default;
};

/// When the last key event reached the window (ms on the process clock), and when the first simulation tick
/// after it ran; the control trace reads both.
struct InputStamps {
    std::optional<double> received_ms;
    std::optional<double> applied_ms;

    bool operator==(InputStamps const&) const = default;
};

/// The mode byte of a mode record that the tutorial's release has marked.
inline constexpr uint8_t RELEASED_MODE = 10;

/// A mode the session was put in; the tutorial's release (with its flag) marks it RELEASED_MODE.
struct ModeRecord {
    uint8_t mode { 0 };

    bool operator==(ModeRecord const&) const = default;
};

/// The shared built-in arena settings, decoded once per process: the settings of every session until its zone
/// sends its own.
arena_settings::SharedArenaSettings shared_default_arena_settings();

/// A fresh World is what a session starts with: no players, an empty map without a name, the built-in arena
/// settings, no controller, a new chat (logging to QUELLIX_CHAT_LOG when it is set), empty models.
struct World {
    // The arena.
    player::PlayerTable players;
    /// Arena tick, weapons, weapon events and balls.
    simulation::ArenaState arena;
    /// Never null.
    arena_settings::SharedArenaSettings settings = shared_default_arena_settings();
    map::Map map = map::new_map("");
    simulation::flag::FlagTable flags;
    simulation::prize::PrizeState prizes;
    Controller controller;
    /// The offline tutorial's director (none in a zone session): the HUD reads its mask, the application its
    /// menu lesson and its end.
    std::optional<tutorial::TutorialDirector> tutorial;
    /// What the tutorial's guide read from the director's outbox lines.
    tutorial::GuideProgress tutorial_progress;

    // What the HUD, the chat and the menus draw.
    chat::ChatState chat = chat::chat_new();
    simulation::TimedMessageList timed_messages = simulation::timed_messages_default();
    /// With the select box it may hold.
    statbox::Statbox statbox;
    server_notifications::NotificationCards notifications;
    rich_hud::RichHudMap rich_hud;
    RadarState radar;
    /// The arena's lvz archives and their objects.
    lvz::LvzState lvz;
    /// The chats, macros and ignored names of the player, and the own banner (none or 96 bytes).
    persistence::Identity identity;
    /// The session's mode record, when it keeps one.
    std::optional<ModeRecord> mode_record;
    /// The chat channels the session subscribed to (the private chats menu shows and the config keeps the
    /// identity's list).
    std::vector<std::string> subscribed_channels;
    /// Set from the zone's kill messages, read by the chat's %killed and %killer.
    std::string last_killed;
    std::string last_killer;

    // The view's own values.
    CameraPosition camera;
    /// The two view-anchor words the application last sent (the chat's scroll limit and wrap width).
    std::array<uint32_t, 2> view_anchor {};
    ConnectionCopy connection;
    /// Ticks left of the own ship's hit flash.
    uint32_t hit_countdown { 0 };
    /// Ticks of screen shake left; the client tick counts it down.
    uint32_t shake_ticks { 0 };
    /// The own ship's forecast for the next tick, published only while local input prediction is on.
    std::optional<OwnPosePair> own_pose;
    /// Remote ships are drawn from their predicted course.
    bool predictive_interpolation { true };
    /// The zone let the player in as a spectator only.
    bool spectate_only { false };
    /// The own cosmetics as the zone last reported them, or where the last request left them.
    net::packet::CosmeticsState cosmetics;
    InputStamps input;

    // Kept by the simulation host.
    /// The chat overlay's fade, 0 (gone) to 1 (shown), and the centisecond tick it last moved at.
    float chat_fade { 0.0f };
    uint32_t chat_fade_tick { 0 };
    /// Who has the keyboard: 0 the game, 1 the interface (a menu), 2 the full radar.
    uint8_t input_focus { 0 };
    /// The latency probe's records the simulation received and those a tick applied since, oldest first, at
    /// most 128 each.
    std::deque<ProbeRecord> dispatch_ring;
    std::deque<ProbeRecord> probe_ticked;
    /// The control trace's inputs and forecasts in flight.
    ControlTraceBlock control_trace;
    /// The own ship's one-tick forecast of the last step, published while local input prediction is on.
    std::optional<ForecastSample> forecast;
};

/// A copy of `source` that shares its large members with it (see above) and copies the rest.
World clone_world(World const& source);

/// What the simulation publishes after each step and every other thread reads.
using WorldSnapshot = std::shared_ptr<World const>;

/// A snapshot of `world` as it is now.
WorldSnapshot snapshot_world(World const& world);

/// The own ship's controller while the own player flies, else none.
simulation::ship_controller::ShipController* own_ship_controller(World& world);
simulation::ship_controller::ShipController const* own_ship_controller(World const& world);
/// The spectator's controller while the own player spectates, else none.
simulation::spectate_controller::SpectateController* spectate_controller(World& world);
simulation::spectate_controller::SpectateController const* spectate_controller(World const& world);

/// Where a player is drawn: its position moved by its display correction (saturating).
player::IntVec2 drawn_position(player::Player const& player);

}
