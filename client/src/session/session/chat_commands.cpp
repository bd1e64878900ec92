// The chat line's commands, the ship change and the cosmetics requests: each rule that refuses a request, the
// packet that carries it, and the reply line the player reads.
#include "session/chat_commands.h"

#include "arena_settings/arena_settings.h"
#include "base/unicode.h"
#include "net/packet/c2s.h"
#include "session/client.h"
#include "session/session_log_targets.h"
#include "session/session_steps.h"
#include "simulation/ship_controller/ship_controller.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace quellix::session {

namespace {

using chat::ChatCommand;
using simulation::ship_controller::REFUSAL_COLOUR;

// Carries out the chat line's commands and the ship and cosmetics requests on the Client.
// run_chat_command hands each ChatCommand kind to a helper. Each helper checks its refusal rules
// in a fixed order, then either sends a reliable packet through send, or records a pending value
// in setting_requests and answers with a chat notice. refuse shows a timed message on screen,
// while refusal adds a chat line. request_ship_change and request_cosmetic return the send result
// and report success when they refuse without sending.
bool equal_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && base::ascii_lowercase(a) == base::ascii_lowercase(b);
}

void refuse(Client& client, std::string_view text)
{
    simulation::show_timed_message(client.world.timed_messages, text, REFUSAL_COLOUR);
}

// Lines added here have an empty sender and the client's local tick.
void reply(Client& client, uint8_t type, std::string text)
{
    chat::add_chat_message(client.world.chat, type, std::string(), std::move(text), local_tick(client));
}

/// The request's kind on the wire: 0 the list, 1 equip, 2 take off.
uint8_t cosmetic_request_kind(CosmeticAction action)
{
    switch (action) {
    case CosmeticAction::FetchList:
        return 0;
    case CosmeticAction::Equip:
        return 1;
    case CosmeticAction::Unequip:
        return 2;
    }
    // This is reached only by a value matching no case, which then asks for the list.
    return 0;
}

void notice(Client& client, std::string text) { reply(client, chat::CHAT_TYPE_NOTICE, std::move(text)); }
void refusal(Client& client, std::string text) { reply(client, chat::CHAT_TYPE_REFUSAL, std::move(text)); }

// A change of frequency, arena or ship needs the own ship at full energy, so that nobody escapes a fight by it.
bool lacks_energy(Client const& client)
{
    auto const* ship = own_ship_controller(client.world);
    // With no own ship controller the check passes, so energy never holds such a player back.
    return ship != nullptr && ship->stats.energy < ship->stats.maximum_energy;
}

Result<void, net::packet::SendError> send(Client& client, net::packet::OutgoingPacket const& packet)
{
    // The error is logged here and still returned, so callers such as go_arena can stop on it.
    auto sent = client.connection.send_reliable(packet, client.clock.now_ms());
    if (!sent)
        CLIENT_LOG.error("{}", net::packet::to_string(sent.error()));
    return sent;
}

// Digits with at most one leading "+", worth at most 255.
std::optional<uint8_t> parse_u8(std::string_view text)
{
    // Only one "+" is taken off. The digit check refuses "++5" and "-5", from_chars refuses values
    // over 255, and the end check refuses trailing text. So "+200" gives 200, while "256" and
    // "12a" give nothing.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    uint8_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A decimal number, with at most one leading "+"; not-a-number and the infinities pass here and fail the range.
std::optional<float> parse_decimal(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // A sign left after the first "+" fails here, so "-1" and "++1" are refused, while "1.5" gives
    // 1.5.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    float value = 0.0f;
    auto const [end, error]
        = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void set_frequency(Client& client, uint32_t frequency)
{
    // A frequency beyond 16 bits is dropped without a message. The same-frequency check comes
    // before the energy check, so only its message shows.
    if (frequency > 0xFFFF)
        return;
    if (auto const* own = client.world.players.player(); own != nullptr && own->frequency == frequency) {
        refuse(client, SAME_FREQUENCY_MESSAGE);
        return;
    }
    if (lacks_energy(client)) {
        refuse(client, FREQUENCY_ENERGY_MESSAGE);
        return;
    }
    (void)send(client, net::packet::build_frequency_change(static_cast<uint16_t>(frequency)));
}

void go_arena(Client& client, std::string const& arena)
{
    if (lacks_energy(client)) {
        refuse(client, ARENA_ENERGY_MESSAGE);
        return;
    }
    // Each view dimension sent is held between the packet's minimum and 65535.
    uint32_t const width
        = std::clamp<uint32_t>(client.hud_layout.view_width, net::packet::ARENA_LOGIN_MIN_VIEW_WIDTH, 0xFFFF);
    uint32_t const height
        = std::clamp<uint32_t>(client.hud_layout.view_height, net::packet::ARENA_LOGIN_MIN_VIEW_HEIGHT, 0xFFFF);
    CLIENT_LOG.debug("Reporting a {}x{} viewport to the arena", width, height);
    std::optional<std::string_view> name;
    if (!arena.empty())
        name = arena;
    // On a failed send the known arena name is left unchanged.
    if (!send(client, net::packet::build_arena_login(name, width, height)))
        return;
    // Where the pilot now is, as far as the client knows (until the zone's arena list says otherwise).
    client.login.arena_name = name ? std::optional<std::string>(arena) : std::nullopt;
}

void chat_lines(Client& client, std::string const& argument)
{
    if (argument.empty()) {
        // The shown count is the pending request when there is one, else the one in force.
        notice(client,
            fmt::format("Chat lines: {}. Use ?lines=N (0-{}) to change it.",
                client.setting_requests.pending_chat_lines.value_or(client.setting_requests.chat_lines),
                MAX_CHAT_LINES));
        return;
    }
    auto const lines = parse_u8(argument);
    if (!lines) {
        refusal(client, fmt::format("?lines takes a number from 0 to {}.", MAX_CHAT_LINES));
        return;
    }
    // A value above MAX_CHAT_LINES, up to 255, is lowered to it rather than refused.
    client.setting_requests.pending_chat_lines = std::min(*lines, MAX_CHAT_LINES);
    notice(client, fmt::format("Chat lines: {}.", *client.setting_requests.pending_chat_lines));
}

void sound_level(Client& client, std::string const& argument)
{
    if (argument.empty()) {
        notice(client,
            fmt::format("Sound: {}/10. Use ?sound=N (0-10) to change it.",
                client.setting_requests.pending_sound_level.value_or(client.setting_requests.sound_level)));
        return;
    }
    auto const level = parse_u8(argument);
    // Unlike ?lines, a level above the maximum is refused.
    if (!level || *level > MAX_SOUND_LEVEL) {
        refusal(client, "?sound takes a whole number from 0 to 10.");
        return;
    }
    client.setting_requests.pending_sound_level = *level;
    notice(client, *level == 0 ? std::string("Sound: 0/10 (off).") : fmt::format("Sound: {}/10.", *level));
}

void no_public_chat(Client& client, std::string const& argument)
{
    std::optional<bool> hide;
    // A bare toggle starts from the pending value, so two bare ?nopubchat in a row cancel out.
    if (argument.empty())
        hide = !client.setting_requests.pending_hide_public_chat.value_or(client.setting_requests.hide_public_chat);
    else if (argument == "1" || argument == "on" || argument == "yes")
        hide = true;
    else if (argument == "0" || argument == "no" || argument == "off")
        hide = false;
    // Any other word, including "On" in another case, leaves hide empty and is refused.
    if (!hide) {
        refusal(client, "?nopubchat takes 0 or 1, or nothing at all to toggle.");
        return;
    }
    client.setting_requests.pending_hide_public_chat = *hide;
    notice(client, *hide ? "Public chat hidden. ?nopubchat=0 to show it again." : "Public chat shown.");
}

void zoom(Client& client, std::string const& argument)
{
    if (argument.empty()) {
        notice(client,
            fmt::format("Game zoom: {}x. Use ?scale=N ({}-{}) to change it.",
                format_compact_number(
                    client.setting_requests.pending_zoom.value_or(client.setting_requests.render_scale)),
                format_compact_number(MIN_ZOOM), format_compact_number(MAX_ZOOM)));
        return;
    }
    std::string_view text = argument;
    // One trailing "x" is dropped, so "1.5x" and "1.5" are read alike.
    if (text.ends_with('x') || text.ends_with('X'))
        text.remove_suffix(1);
    auto const value = parse_decimal(text);
    // Comparisons with not-a-number are false, so it fails here with the values out of range.
    if (!value || !(*value >= MIN_ZOOM && *value <= MAX_ZOOM)) {
        refusal(client,
            fmt::format("?scale takes a number from {} to {}.", format_compact_number(MIN_ZOOM),
                format_compact_number(MAX_ZOOM)));
        return;
    }
    client.setting_requests.pending_zoom = *value;
    notice(client, fmt::format("Game zoom: {}x.", format_compact_number(*value)));
}

std::string joined(std::vector<std::string> const& names)
{
    std::string text;
    for (auto const& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

void ignore(Client& client, std::string const& argument)
{
    auto& identity = client.world.identity;
    if (argument.empty()) {
        if (identity.ignored.empty())
            notice(client, "You are not ignoring anyone. Use ?ignore <name> to silence someone.");
        else
            notice(client,
                fmt::format("Ignoring ({}): {}. Use ?ignore <name> again to undo.", identity.ignored.size(),
                    joined(identity.ignored)));
        return;
    }
    std::string name = argument;
    // The typed name is compared without ASCII case against the players present, and the first
    // match's spelling is used, so "ALPHA" becomes "Alpha". A name matching nobody is kept as
    // typed.
    for (auto const& player : client.world.players.records()) {
        if (equal_ascii_case(player.name, argument)) {
            name = player.name;
            break;
        }
    }
    // The self check uses the resolved name, so one's own name in another case is refused too.
    if (auto const* own = client.world.players.player(); own != nullptr && equal_ascii_case(own->name, name)) {
        refusal(client, "You cannot ignore yourself.");
        return;
    }
    // A true result from toggle_ignored leads to the ignoring message, false to the undo message.
    if (persistence::toggle_ignored(identity, name))
        notice(client, fmt::format("Ignoring {}. Type ?ignore {} to undo.", name, name));
    else
        notice(client, fmt::format("No longer ignoring {}.", name));
}

}

void run_chat_command(Client& client, ChatCommand const& command)
{
    switch (command.kind) {
    case ChatCommand::Kind::SetFrequency:
        set_frequency(client, command.frequency);
        return;
    case ChatCommand::Kind::Channels:
        // The typed "?chat=" line itself went to the zone when it was submitted; sending the subscription again
        // here would only make the zone answer twice.
        client.world.subscribed_channels = command.channels;
        return;
    case ChatCommand::Kind::GoArena:
        go_arena(client, command.argument);
        return;
    case ChatCommand::Kind::Lines:
        chat_lines(client, command.argument);
        return;
    case ChatCommand::Kind::Sound:
        sound_level(client, command.argument);
        return;
    case ChatCommand::Kind::NoPubChat:
        no_public_chat(client, command.argument);
        return;
    case ChatCommand::Kind::Scale:
        zoom(client, command.argument);
        return;
    case ChatCommand::Kind::Ignore:
        ignore(client, command.argument);
        return;
    case ChatCommand::Kind::Nothing:
        return;
    }
}

Result<void, net::packet::SendError> request_ship_change(Client& client, uint8_t ship)
{
    // Anything outside 1 to SPECTATOR_SHIP is logged and reported as success with nothing sent.
    if (ship < 1 || ship > arena_settings::SPECTATOR_SHIP) {
        CLIENT_LOG.warn("Ignoring a request for ship {}", ship);
        return {};
    }
    // Without this the request would go nowhere and the menu's ship keys would seem to do nothing. Every ship key
    // gets the tutorial's own answer, the one of the ship already flown too.
    if (tutorial_pace(client) != nullptr) {
        refuse(client, TUTORIAL_SHIP_MESSAGE);
        return {};
    }
    // The ship already flown is refused with a message. The spectator ship is dropped silently
    // instead.
    if (auto const* own = client.world.players.player(); own != nullptr && own->ship == ship) {
        if (ship != arena_settings::SPECTATOR_SHIP)
            refuse(client, SAME_SHIP_MESSAGE);
        return {};
    }
    if (lacks_energy(client)) {
        refuse(client, SHIP_ENERGY_MESSAGE);
        return {};
    }
    // Ships go on the wire one lower (ship 3 is sent as 2), and the spectator ship has its own
    // wire value.
    uint8_t const wire_ship
        = ship == arena_settings::SPECTATOR_SHIP ? net::packet::SHIP_REQUEST_SPECTATOR : static_cast<uint8_t>(ship - 1);
    return send(client, net::packet::build_ship_request(wire_ship));
}

Result<void, net::packet::SendError> request_cosmetic(Client& client, CosmeticRequest request)
{
    using net::packet::CosmeticsState;
    auto& state = client.world.cosmetics;
    // A spectate-only client needs sign-in first. The tutorial, or a connection not yet playing,
    // makes cosmetics unavailable. Each of these sets the state and sends nothing.
    if (client.world.spectate_only) {
        state.value = CosmeticsState::SignInNeeded {};
        return {};
    }
    if (tutorial_pace(client) != nullptr || client.connection.phase() != net::ConnectionPhase::Playing) {
        state.value = CosmeticsState::Unavailable {};
        return {};
    }
    bool const list = request.action == CosmeticAction::FetchList;
    auto sent = client.connection.send_reliable(
        net::packet::build_cosmetic_request(cosmetic_request_kind(request.action), list ? 0 : request.item),
        client.clock.now_ms());
    // On a failed send the state is left as it was.
    if (!sent) {
        CLIENT_LOG.warn("Failed to send a cosmetic request: {}", net::packet::to_string(sent.error()));
        return sent;
    }
    // Choosing keeps the list on screen until the zone's answer replaces it; asking for the list drops it.
    if (list || !std::holds_alternative<CosmeticsState::Owned>(state.value))
        state.value = CosmeticsState::Pending {};
    return {};
}

std::string format_compact_number(float value)
{
    // Prints two decimals, then trims trailing zeros and the point: 1.50 gives "1.5", 2.00 gives
    // "2", and 0.25 stays "0.25".
    std::string text = fmt::format("{:.2f}", value);
    // A text without a point, such as an infinity's, is returned as it is.
    if (text.find('.') == std::string::npos)
        return text;
    while (text.ends_with('0'))
        text.pop_back();
    while (text.ends_with('.'))
        text.pop_back();
    return text;
}

}
