// The Client: the state and logic of one zone session (one login, one arena at a time, its map and files, its
// players, its chat, and everything it sends back). It is the World the view reads, the Connection under it,
// and the session's parts, each owning its state (the login, the position reporter, the sounds, the file
// installation, the settings the chat commands change); the simulation host builds it at session start, owns it
// from then on and calls its tick once per simulation step, which calls the parts in their fixed order.
//
// Ownership and threads: a Client is owned by the simulation host and touched only by the thread that runs it
// (the simulation thread, or the main thread when the simulation runs inline). Nothing in it is locked; other
// threads see only the World snapshots and the events and sound commands the host moves out after each step.
// The clock it is built with must outlive it.
//
// The session's work is spread over these modules:
// - client_tick: one simulation step (client_tick) and its fixed order of steps;
// - login: the door from the connection (handle_received_packet), the login, the arena entry, the promotion of
//   a background client and the start of the socket reader;
// - dispatch: what the session does with each server packet;
// - position: the own position reports, their send triggers and their queue (the PositionReporter);
// - own_shot: the own ship's shot of the tick, launched in the controller's weapon step;
// - session_sounds: the step's sound commands, the placed sounds and their throttles (SessionSounds);
// - file_install: the arena's files, installed from the cache or the zone;
// - offline_start: the first tick of a session without a zone;
// - session_steps: the steps of the tick that are wired to their models elsewhere (see there);
// - death_clips: the death-clip recorder's steps and the upload of the clips it cuts.
#pragma once

#include "base/clock.h"
#include "chat/chat_input.h"
#include "death_clip/recorder.h"
#include "net/connection.h"
#include "net/packet/c2s.h"
#include "net/packet/s2c_extension.h"
#include "platform/zone_files.h"
#include "session/client_event.h"
#include "session/file_install.h"
#include "session/position.h"
#include "session/session_seams.h"
#include "session/session_sounds.h"
#include "session/world.h"
#include "simulation/packet_sink.h"
#include "simulation/prize/prizes.h"
#include "tutorial/hud_slot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::session {

/// A rectangle of the screen, in interface pixels.
struct LayoutRect {
    float x { 0.0f };
    float y { 0.0f };
    float width { 0.0f };
    float height { 0.0f };
    bool operator==(LayoutRect const&) const = default;
};

/// The screen's geometry as the application last sent it: the HUD elements' rectangles (which only the HUD
/// code and the tutorial read), the renderer's two view-anchor words, and the world view's and the interface's
/// sizes.
struct ViewLayout {
    tutorial::HudSlotArray<std::optional<LayoutRect>> rects {};
    std::array<uint32_t, 2> view_anchor {};
    /// The world view, in world pixels: the size the arena login reports.
    uint32_t view_width { 0 };
    uint32_t view_height { 0 };
    /// The interface, in interface pixels.
    uint32_t hud_width { 0 };
    uint32_t hud_height { 0 };
    /// The application draws the world one tick behind the newest tick while playing.
    bool view_delay { false };
    bool operator==(ViewLayout const&) const = default;
};

/// The session's sends, as the simulation's routines and the chat models see them: the client's connection
/// with the time taken from the client's clock at each send.
class ClientPacketSink final : public simulation::OutgoingPacketSink, public chat::ChatConnection {
public:
    ClientPacketSink(net::Connection& connection, base::Clock const& clock)
        : m_connection(connection)
        , m_clock(clock)
    {
    }

    Result<void, net::packet::SendError> send_reliable(net::packet::OutgoingPacket const& packet) override;
    Result<void, net::packet::SendError> send_unreliable(net::packet::OutgoingPacket const& packet) override;
    std::string_view login_name() const override { return m_connection.own_player_name(); }

private:
    net::Connection& m_connection;
    base::Clock const& m_clock;
};

/// What a session is started with besides its transport.
struct ClientOptions {
    /// The pilot name and the password or sign-in token, sent in the login.
    std::string user_name;
    std::string credential;
    /// The zone's folder in the file cache (platform::zone_folder_name of its address and port, which
    /// sim_host::zone_client_factory fills in); empty for a session that caches nothing (the offline tutorial).
    std::string zone_name;
    /// The account form data, sent when the zone asks for it.
    net::packet::RegistrationRecord registration = net::packet::build_client_registration_record();
    /// The process clock, or a test's; it must outlive the client.
    base::Clock const* clock { nullptr };
    /// The player's own lists and banner, copied into the World.
    persistence::Identity identity;
    /// Where received chat's desktop notifications go; none shows nothing.
    ChatNotificationHandler chat_notification_handler;
    /// The position reports' extra triggers; none: the process's (read once from the environment).
    std::optional<SendTriggers> send_triggers;
    /// The arena the first arena login asks for (LoginState::arena_name); none for any public arena.
    std::optional<std::string> arena_name;
};

/// Who logs in, and where: the pilot's name and credential, the zone's cache folder, the account form, the arena
/// asked for, and whether the arena login is still owed.
struct LoginState {
    /// The pilot name and the password or sign-in token, sent in the login.
    std::string user_name;
    std::string credential;
    /// The zone's folder in the file cache.
    std::string zone_name;
    /// The account form data, sent when the zone asks for it.
    net::packet::RegistrationRecord registration;
    /// The arena asked for at entry: none for any public arena. It follows the pilot: the arena a "?go" asked for,
    /// or the one the zone's arena list marks as the pilot's, so that a new connection goes back there.
    std::optional<std::string> arena_name;
    /// The ship (1 to 8) the pilot flew on the connection this one took over from: asked for once this one plays,
    /// as a pilot would ask for it again (the zone may refuse it).
    std::optional<uint8_t> ship_flown;
    /// A good login answer arrived and the arena login is still to go.
    bool arena_entry_pending { false };
};

/// The file installation's state: the per-zone cache's loads still running, how many file sets it installed,
/// what the arena's files took, the map and archives being read, and the cache's writer.
struct FileInstallState {
    /// Loads of the per-zone file cache, read a slice a step.
    platform::CachedZoneFiles pending_files;
    /// Map and lvz file sets installed since the client was built.
    uint64_t install_count { 0 };
    /// The arena's archives still to be read, the oldest first (only the first is being read).
    std::deque<ArchiveReading> archives;
    /// Archives refused since the zone's cache last remembered its refusals: remembered together once the arena's
    /// files are in, so that a list of many costs one write.
    std::vector<platform::RefusedZoneFile> refused;
    /// The zone's record of refused files as this session knows it: read from the cache at the first list, then
    /// kept here as refusals are added, ahead of the writer.
    std::optional<std::vector<platform::RefusedZoneFile>> refused_record;
    /// The map being read, a slice a step.
    std::optional<MapReading> map_reading;
    /// The last map read, for a list that names it again.
    std::optional<HeldMap> held_map;
    /// What writes the zone's files to the cache, on a thread of its own: one for the session and every connection
    /// that takes its place (hand_over_arenas), so that two writes of a file never run at once.
    std::shared_ptr<platform::ZoneFileWriter> writer { std::make_shared<platform::ZoneFileWriter>() };
    ArenaFileUse arena;
    ArenaFileBounds arena_bounds;
};

/// The settings the chat commands show and change: the application's values as of the last tick, and what the
/// commands asked for, which the simulation host takes after the step and applies to the settings.
struct SettingRequests {
    float render_scale { 1.0f };
    uint8_t chat_lines { 8 };
    /// 0 to 10.
    uint8_t sound_level { 0 };
    bool hide_public_chat { false };

    std::optional<uint8_t> pending_chat_lines;
    std::optional<uint8_t> pending_sound_level;
    std::optional<bool> pending_hide_public_chat;
    std::optional<float> pending_zoom;
};

struct Client {
    /// Use client_new.
    Client(net::Transport transport, ClientOptions options);
    Client(Client const&) = delete;
    Client& operator=(Client const&) = delete;

    /// First, so that the simulation host can copy it alone.
    World world;
    net::Connection connection;
    base::Clock const& clock;
    /// The sends of the simulation's routines and the chat go through this to `connection`.
    ClientPacketSink sink;

    // The session's parts, each with its own state.

    LoginState login;
    PositionReporter reporter;
    SessionSounds sounds;
    FileInstallState files;
    SettingRequests setting_requests;
    /// The prizes of the arenas this client left, for coming back to one under the seed it left.
    simulation::prize::PrizeMemory prize_memory;
    /// What the application must apply to the renderer after the step; the host moves it out.
    std::vector<ClientEvent> events;
    /// Where the own ship left by warps, waiting to become warp flashes.
    std::vector<player::IntVec2> warp_points;
    ViewLayout hud_layout;
    /// The HUD elements (bits by anchor number) that a tutorial anchors line has placed in the log: each is logged
    /// the first time it shows, not at every menu that opens and closes.
    uint16_t tutorial_anchors_logged { 0 };
    /// What this client collected for the renderer while it ran in the background.
    ViewResourceMirror banner_map;
    /// The own banner still to be sent.
    std::optional<std::vector<uint8_t>> owed_banner;
    std::optional<uint32_t> banner_sent_tick;

    /// The death-clip recorder of a session with a zone (which names where clips go); none in the offline
    /// tutorial, which records nothing.
    std::unique_ptr<death_clip::ClipRecorder> clip_recorder;
    /// How finished clips are uploaded; tests trust their own server and shorten the waits.
    death_clip::ClipUploadOptions clip_upload_options;
    /// Where received chat's desktop notifications go; none shows nothing.
    ChatNotificationHandler chat_notification_handler;

    /// The arena tick whose weapon trails were queued last.
    std::optional<uint32_t> trail_tick;
    /// The local tick up to which the session has run its steps.
    uint32_t catch_up_base { 0 };
    /// Bricks the packets of this step laid or ran out: the step takes no more packets past
    /// MAX_BRICK_CHANGES_PER_CALL.
    std::size_t brick_changes { 0 };

    /// The client runs beside the active one during a reconnect: its view events go to `banner_map`.
    bool background { false };
    /// An update gap was reported and has not closed yet.
    bool gap_warned { false };
    /// The zone spoke in the last step that could hear it, and the prize memory has not taken the arena since.
    bool word_pending { false };
    /// The steps stopped for a gap (the program was frozen) and the zone has not spoken since the catch-up.
    bool unheard_since_gap { false };
    /// A packet of this step changed who the statbox lists or how it orders them: it is rebuilt once, after the
    /// step's packets (`rebuild_stale_statbox`).
    bool statbox_stale { false };
    bool damage_reports_wanted { false };
    /// The demonstrations asked for in the environment when the client was built.
    bool rich_hud_demo { false };
    bool notify_demo { false };
    bool cosmetics_demo { false };
    /// The player list of a newly entered arena is arriving: arrivals are not announced.
    bool arena_joining { true };
    /// The session has no zone: the first tick plays the zone's part.
    bool offline_start_pending { false };
    /// The playing phase's set-up (banner, channels) has run.
    bool subscriptions_sent { false };
    /// The connection is over and the player has been told why.
    bool end_told { false };
};

/// A session on `transport` (Transport::offline() for the offline tutorial): the connection in its first phase,
/// a new session in the session diagnostics, a fresh World with the built-in arena settings. The demonstration
/// switches are read from the environment now.
std::unique_ptr<Client> client_new(net::Transport transport, ClientOptions options);

/// The own banner: none stands for 96 zero bytes to send; anything else must be 96 bytes. The banner is owed to
/// the zone and becomes the World's own banner. A banner of another length is refused (logged) and nothing
/// changes.
bool set_own_banner(Client& client, std::optional<std::vector<uint8_t>> banner);

/// The player's private chat channel names (the identity's, which the private chats menu shows and the config
/// keeps); empty names at the end are dropped.
void set_chat_channels(Client& client, std::vector<std::string> names);

/// Subscribes to the chat channels: "?chat=" and the names joined by "," ("?chat=-" for none), sent reliably as
/// a public chat line. A line too long for one packet is not cut: the player is told with a timed message.
void send_channel_subscriptions(Client& client, std::vector<std::string> names);

/// The timed message of a channel list too long for one chat packet.
inline constexpr std::string_view CHANNEL_LIST_TOO_LONG_MESSAGE = "Chat channel list is too long to send.";

/// Sends the "?chat=" line of the subscribed channels; a failed send is logged and otherwise ignored.
void send_subscription_line(Client& client);

/// Hands a received chat message's notification to the application, when it asked for them.
void notify_chat(Client& client, chat::ChatNotification const& notification);

/// A new connection of the same player takes over from `leaving` (a reconnection): `leaving` stops counting in its
/// arena now, and `next` keeps what it kept of the arenas it left, so that it lays the prizes of those who stayed
/// when it comes back to one of them under the same seed. `next` asks for the arena `leaving` was in, unless it
/// was built to ask for another, and writes the zone's files through the writer of `leaving`.
void hand_over_arenas(Client& leaving, Client& next);

/// A reconnection of the pilot: `next` asks for the ship `leaving`'s pilot flew once it plays, none when the pilot
/// spectated.
void hand_over_ship(Client const& leaving, Client& next);

/// `next` takes `leaving`'s place on the screen (a reconnection or a background client promoted). The view keeps
/// what it made of `leaving`'s World (the lvz pictures as textures, the radar's pictures) for as long as the
/// generations it reads there stay the same, and `next`'s own count from where any client's begins: they go on
/// from `leaving`'s instead, so that the view lets go of the old textures and makes `next`'s, rather than keep
/// the old ones for files `next` may not even have (and add its own beside them at every return).
void hand_over_view(Client const& leaving, Client& next);

/// The local tick: the client's clock in hundredths of a second, 31 bits.
uint32_t local_tick(Client const& client);

}
