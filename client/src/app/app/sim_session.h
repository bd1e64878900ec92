// The simulation host behind the application's session seam: a zone client run by a SimHost (on its own thread
// or on the main thread), the newest World snapshot read through the WorldView, each step's outputs handed to
// the view (client events), the sound seam and the application (session events), and the input dispatch
// turned into the host's commands.
#pragma once

#include "app/seams.h"
#include "app/zone_sessions.h"
#include "sim_host/sim_host.h"

#include <memory>
#include <vector>

namespace quellix::app {

/// What the application reads of a World.
class SnapshotView final : public WorldView {
public:
    void set(session::World const* world) { m_world = world; }

    session::World const* snapshot() const override { return m_world; }
    uint32_t tick() const override;
    std::pair<float, float> camera_position() const override;
    /// The director's pause and end, and whether its lesson holds the game menu open.
    std::optional<Tutorial> tutorial() const override;
    /// The guide's keys: F8 "advance" at the lessons that wait for it, F9 "skip" while the tutorial runs.
    std::optional<std::string_view> tutorial_key_command(input::KeyCode key) const override;
    bool chat_input_open() const override;
    /// The chat line's open flag and its history mode; the history mode takes Escape first.
    std::pair<bool, bool> chat_view_flags() const override;
    /// The wheel scrolls the chat while its history mode is on.
    bool chat_scroll_toggle() const override;
    std::string chat_selection_text() const override;
    /// The chat line is open, or chat is allowed and no key of `keys` opens it (typing goes to it by itself).
    bool chat_takes_text(input::KeyMap const& keys) const override;
    bool select_box_open() const override;
    std::optional<uint8_t> own_ship() const override;
    bool spectate_only() const override;
    int32_t latency_ms() const override;
    bool in_arena() const override;
    persistence::Identity identity() const override;

private:
    session::World const* m_world { nullptr };
};

/// The application's side of a session whose host runs a zone client.
class SimSession final : public SessionHost {
public:
    explicit SimSession(sim_host::SimHost host);
    ~SimSession() override;

    WorldView const& world() const override { return m_view; }

    void send_settings(persistence::GameSettings const& settings) override;
    void send_mode(bool ui_holds_input) override;
    void update_view_layout(ViewLayout const& layout) override;
    void set_view_anchor(uint64_t scroll_limit, uint64_t wrap_width) override;
    void shutdown() override;
    void reconnect(LaunchConfig launch, persistence::Identity identity) override;
    void background_connect(LaunchConfig launch, persistence::Identity identity) override;
    void promote() override;

    void step(float dt_seconds) override;
    void apply_client_events(FrameRenderer& renderer) override;
    void play_sounds(AudioEngine* engine, float volume, bool on) override;
    std::vector<SessionEvent> take_events() override;

    void close_chat_input() override { m_host.close_chat_input(); }
    void clear_input() override { m_host.clear_input(); }
    void modifiers_changed(WindowModifiers state) override { m_host.modifiers_changed(state); }
    void set_chat_scroll(int32_t lines) override { m_host.set_chat_scroll(lines); }
    void key_event(SimKeyEvent event) override;
    void set_control_key(bool pressed, input::KeyCode key) override { m_host.set_control_key(pressed, key); }
    void set_input_latch() override { m_host.set_input_latch(); }
    void type_chat_text(std::string text) override { m_host.type_chat_text(std::move(text)); }
    void text_input(std::string text) override { m_host.text_input(std::move(text)); }
    void reset_chat_view() override { m_host.reset_chat_view(); }
    void clear_chat_toggles() override { m_host.clear_chat_toggles(); }
    void close_select_box() override { m_host.close_select_box(); }
    void rebuild_statbox(uint8_t mode) override { m_host.rebuild_statbox(mode); }
    void set_statbox_mode(uint8_t mode) override { m_host.set_statbox_mode(mode); }
    void set_keybinds(std::vector<input::Keybind> bindings) override { m_host.set_keybinds(std::move(bindings)); }
    void send_channels(std::vector<std::string> channels) override { m_host.send_channels(std::move(channels)); }
    void set_macros(std::vector<std::string> macros) override { m_host.set_macros(std::move(macros)); }
    void set_banner(std::optional<std::vector<uint8_t>> banner) override { m_host.set_banner(std::move(banner)); }
    void request_cosmetic(uint32_t code, uint32_t value) override { m_host.request_cosmetic(code, value); }
    void refuse_customize() override { m_host.refuse_customize(); }
    void request_ship_change(uint8_t ship) override { m_host.request_ship_change(ship); }
    void request_arena_list() override { m_host.request_arena_list(); }
    void open_chat_input(ChatPos) override { m_host.open_chat_input(); }
    void set_chat_selection(ChatPos anchor, ChatPos end, std::string text) override;
    void clear_chat_selection() override { m_host.clear_chat_selection(); }
    void restore_chat_input(ChatPos, ChatPos, std::string text) override { m_host.restore_chat_input(std::move(text)); }
    void tutorial_notify(std::string text) override { m_host.tutorial_notify(std::move(text)); }
    void show_notice(std::vector<std::string> lines) override { m_host.show_notice(std::move(lines)); }
    void set_tutorial_slowmo(bool on) override { m_host.set_tutorial_slowmo(on); }
    void record_dispatch(std::array<uint8_t, 32> const& record) override { m_host.record_dispatch(record); }

    sim_host::SimHost& host() { return m_host; }

private:
    void connect_again(LaunchConfig const& launch, persistence::Identity const& identity, bool background);

    sim_host::SimHost m_host;
    SnapshotView m_view;
    std::vector<session::ClientEvent> m_client_events;
    std::vector<SessionEvent> m_events;
};

/// The client's view layout of the application's: rectangles as they are, each anchor word and size saturated
/// to 32 bits.
session::ViewLayout client_view_layout(ViewLayout const& layout);

}
