// A session run by the simulation host, as the application sees it.
#include "app/sim_session.h"

#include "app/frame_renderer.h"
#include "base/log.h"
#include "base/thread.h"
#include "game_view/ui_command.h"
#include "net/transport.h"
#include "render/frame_resources.h"
#include "render/render_frame.h"
#include "sim_host/zone_connect.h"
#include "sim_input/sim_input.h"
#include "tutorial/tutorial_guide.h"

#include <algorithm>

namespace quellix::app {

namespace {

constexpr base::LogTarget LOG { "quellix" };

/// The worker that looks a zone's name up for a reconnection, so that neither the window nor the simulation
/// waits for the resolver.
constexpr char const* RECONNECT_THREAD_NAME = "zone-reconnect";

uint32_t saturated_u32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFF'FFFFu)); }

session::ClientOptions client_options(LaunchConfig const& launch)
{
    session::ClientOptions options;
    options.user_name = launch.username;
    options.credential = launch.password;
    // The zone's cache folder follows from the address the reconnection resolves (zone_client_factory).
    return options;
}

/// A factory for the host's reconnection commands: the client of `make` with the identity copied into its World.
sim_host::ClientFactory with_identity(sim_host::ClientFactory make, persistence::Identity identity)
{
    return
        [make = std::move(make),
            identity = std::move(identity)]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
            auto made = TRY(make());
            made->world.identity = identity;
            return made;
        };
}

}

uint32_t SnapshotView::tick() const { return m_world ? m_world->connection.tick : 0; }

std::pair<float, float> SnapshotView::camera_position() const
{
    if (!m_world)
        return { 0.0f, 0.0f };
    return { m_world->camera.x_tiles, m_world->camera.y_tiles };
}

std::optional<WorldView::Tutorial> SnapshotView::tutorial() const
{
    if (!m_world || !m_world->tutorial)
        return std::nullopt;
    auto const& director = *m_world->tutorial;
    return Tutorial { director.pace.paused, director.pace.done, tutorial::current_stage(director).menu_stage };
}

std::optional<std::string_view> SnapshotView::tutorial_key_command(input::KeyCode key) const
{
    if (!m_world || !m_world->tutorial)
        return std::nullopt;
    return tutorial::guide_command_for_key(*m_world->tutorial, key);
}

bool SnapshotView::chat_input_open() const { return m_world && m_world->chat.input_open; }

std::pair<bool, bool> SnapshotView::chat_view_flags() const
{
    if (!m_world)
        return { false, false };
    return { m_world->chat.input_open, m_world->chat.history_mode };
}

bool SnapshotView::chat_scroll_toggle() const { return m_world && m_world->chat.history_mode; }

bool SnapshotView::chat_takes_text(input::KeyMap const& keys) const
{
    return m_world != nullptr && sim_input::chat_takes_text(keys, *m_world);
}

std::string SnapshotView::chat_selection_text() const
{
    return m_world ? m_world->chat.selection_text : std::string {};
}

bool SnapshotView::select_box_open() const { return m_world && m_world->statbox.select_box.has_value(); }

bool SnapshotView::in_arena() const
{
    // The own player's arrival comes after the arena's first packet, which clears the centre messages.
    return m_world != nullptr && m_world->connection.phase == net::ConnectionPhase::Playing
        && m_world->players.player() != nullptr;
}

std::optional<uint8_t> SnapshotView::own_ship() const
{
    if (!m_world)
        return std::nullopt;
    auto const* own = m_world->players.player();
    if (!own)
        return std::nullopt;
    return own->ship;
}

bool SnapshotView::spectate_only() const { return m_world && m_world->spectate_only; }

int32_t SnapshotView::latency_ms() const { return m_world ? m_world->connection.round_trip_ms : 0; }

persistence::Identity SnapshotView::identity() const { return m_world ? m_world->identity : persistence::Identity {}; }

session::ViewLayout client_view_layout(ViewLayout const& layout)
{
    session::ViewLayout converted;
    for (std::size_t i = 0; i < converted.rects.size() && i < layout.rects.size(); ++i) {
        if (auto const& rect = layout.rects[i])
            converted.rects[i] = session::LayoutRect { rect->x, rect->y, rect->width, rect->height };
    }
    converted.view_anchor = { saturated_u32(layout.anchors[0]), saturated_u32(layout.anchors[1]) };
    converted.view_width = layout.sizes[0];
    converted.view_height = layout.sizes[1];
    converted.hud_width = layout.sizes[2];
    converted.hud_height = layout.sizes[3];
    converted.view_delay = layout.view_delay;
    return converted;
}

SimSession::SimSession(sim_host::SimHost host)
    : m_host(std::move(host))
{
    m_view.set(&m_host.world());
}

SimSession::~SimSession() = default;

void SimSession::set_chat_selection(ChatPos anchor, ChatPos end, std::string text)
{
    auto const point = [](ChatPos pos) {
        return chat::ChatSelectionPoint { pos.column, static_cast<int32_t>(pos.line) };
    };
    m_host.set_chat_selection(chat::ChatSelection { point(anchor), point(end) }, std::move(text));
}

void SimSession::send_settings(persistence::GameSettings const& settings)
{
    m_host.send(sim_host::command::Settings { settings });
}

void SimSession::send_mode(bool ui_holds_input) { m_host.send(sim_host::command::Mode { ui_holds_input }); }

void SimSession::update_view_layout(ViewLayout const& layout) { m_host.update_view_layout(client_view_layout(layout)); }

void SimSession::set_view_anchor(uint64_t scroll_limit, uint64_t wrap_width)
{
    m_host.set_view_anchor(saturated_u32(scroll_limit), saturated_u32(wrap_width));
}

void SimSession::shutdown() { m_host.send(sim_host::command::Shutdown {}); }

void SimSession::promote() { m_host.send(sim_host::command::Promote {}); }

void SimSession::reconnect(LaunchConfig launch, persistence::Identity identity)
{
    connect_again(launch, identity, false);
}

void SimSession::background_connect(LaunchConfig launch, persistence::Identity identity)
{
    connect_again(launch, identity, true);
}

void SimSession::connect_again(LaunchConfig const& launch, persistence::Identity const& identity, bool background)
{
    auto send = [commands = m_host.command_sender(), background](sim_host::ClientFactory factory) {
        if (background)
            commands.send(sim_host::command::BackgroundConnect { std::move(factory) });
        else
            commands.send(sim_host::command::Reconnect { std::move(factory) });
    };
    auto options = client_options(launch);
    if (launch.tutorial) {
        send(with_identity(
            [options]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
                return session::client_new(net::Transport::offline(), options);
            },
            identity));
        return;
    }
    auto const address = zone_address(launch);
    auto worker = base::Thread::spawn(
        RECONNECT_THREAD_NAME, [send = std::move(send), address, options = std::move(options), identity]() mutable {
            auto resolved = sim_host::resolve_zone(address.host, address.port);
            if (!resolved) {
                send([error
                         = resolved.error()]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
                    return Unexpected(error);
                });
                return;
            }
            send(with_identity(
                sim_host::zone_client_factory(std::move(*resolved), std::move(options)), std::move(identity)));
        });
    if (!worker) {
        LOG.error("the reconnection could not be started: no thread");
        return;
    }
    worker->detach();
}

void SimSession::step(float dt_seconds)
{
    m_host.step(dt_seconds);
    m_view.set(&m_host.world());
    auto events = m_host.take_client_events();
    m_client_events.insert(
        m_client_events.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    for (auto& event : m_host.take_events()) {
        std::visit(
            [&](auto& payload) {
                using Event = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<Event, sim_host::sim_event::ChatLinesSet>)
                    m_events.emplace_back(session_event::ChatLinesSet { payload.lines });
                else if constexpr (std::is_same_v<Event, sim_host::sim_event::SoundLevelSet>)
                    m_events.emplace_back(session_event::SoundLevelSet { payload.level });
                else if constexpr (std::is_same_v<Event, sim_host::sim_event::PublicChatHiddenSet>)
                    m_events.emplace_back(session_event::PublicChatHiddenSet { payload.hidden });
                else if constexpr (std::is_same_v<Event, sim_host::sim_event::RenderScaleSet>)
                    m_events.emplace_back(session_event::RenderScaleSet { payload.scale });
                else if constexpr (std::is_same_v<Event, sim_host::sim_event::ConnectionLost>)
                    m_events.emplace_back(session_event::ConnectionLost {
                        std::move(payload.error), std::move(payload.report), payload.mid_session });
                else if constexpr (std::is_same_v<Event, sim_host::sim_event::ReconnectFailed>)
                    LOG.warn("Reconnect failed: {}", payload.error);
                else if constexpr (std::is_same_v<Event, sim_host::sim_event::BackgroundConnectFailed>)
                    LOG.warn("Background connect failed: {}", payload.error);
            },
            event);
    }
}

void SimSession::apply_client_events(FrameRenderer& renderer)
{
    auto events = std::exchange(m_client_events, {});
    auto* frame = renderer.frame();
    auto* resources = renderer.resources();
    if (!frame || !resources)
        return;
    auto const& world = m_host.world();
    for (auto const& event : events)
        game_view::apply_ui_command(world, *frame, *resources, event);
}

void SimSession::play_sounds(AudioEngine* engine, float volume, bool on)
{
    // Taken every frame, sound on or off, so that they never pile up; the engine drops them while off.
    auto sounds = m_host.take_sounds();
    if (engine)
        engine->apply_sound_commands(std::move(sounds), volume, on);
}

std::vector<SessionEvent> SimSession::take_events() { return std::exchange(m_events, {}); }

void SimSession::key_event(SimKeyEvent event)
{
    sim_host::KeyEvent key;
    key.key = event.key;
    key.pressed = event.pressed;
    key.menu_open = event.menu_open;
    key.time_ms = event.time_ms;
    key.text = std::move(event.text);
    key.probe = event.probe;
    m_host.key_event(std::move(key));
}

}
