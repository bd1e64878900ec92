// Input line editing, partner completion, and the submission of a line: frequency change, local command or chat
// message, with the chat packet, the partner time and the echo.
#include "chat/chat_input.h"

#include "base/font_text.h"
#include "base/parse_int.h"
#include "base/unicode.h"
#include "base/windows_1252.h"
#include "chat/chat_log_targets.h"
#include "net/packet/c2s.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quellix::chat {

namespace {

constexpr std::size_t MAX_CHANNEL_NAME_CHARACTERS = 31;

/// The bytes the classic font draws and the line keeps.
bool accepted_input_byte(uint8_t byte)
{
    return (byte >= 0x20 && byte <= 0x7E) || byte == 138 || byte == 142 || byte == 154 || byte == 158 || byte == 159
        || byte >= 0xC0;
}

bool equal_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && base::ascii_lowercase(a) == base::ascii_lowercase(b);
}

std::string decode_line(std::string_view bytes)
{
    return base::decode_windows_1252(std::span(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size()));
}

/// The line becomes ":" + the partner + ":", in the line's encoding and within its length.
void complete_partner(std::string& line, std::string_view partner)
{
    line = ":" + base::to_cp1252(partner) + ":";
    if (line.size() > MAX_INPUT_LINE_BYTES)
        line.resize(MAX_INPUT_LINE_BYTES);
}

/// Text the line cannot take is not dropped without a word: a notice says how many characters were left out, and
/// counts on while it is the newest message, so that a word typed in another script is told in one line rather than
/// one a letter. Not a stand-in character: a "?" would reach the other players as noise, and at the start of a line
/// would make it a command to the zone.
void tell_left_out(ChatState& chat, std::string_view text, uint32_t now_cs)
{
    auto const count = base::left_out_of_cp1252(text);
    if (count == 0)
        return;
    if (chat.left_out_told > 0 && !chat.messages.empty()) {
        auto const& newest = chat.messages.newest(0);
        if (newest.type == CHAT_TYPE_NOTICE && newest.sender.empty()
            && newest.text == left_out_notice(chat.left_out_told)) {
            chat.left_out_told += count;
            restate_newest_chat_message(chat, left_out_notice(chat.left_out_told), now_cs);
            return;
        }
    }
    chat.left_out_told = count;
    add_chat_message(chat, CHAT_TYPE_NOTICE, {}, left_out_notice(count), now_cs);
}

/// Sends one chat packet; a failure is logged and the chat goes on.
void send_chat(ChatConnection& connection, uint8_t type, uint16_t target, std::string_view text, bool reliable)
{
    auto const packet = net::packet::build_chat_packet(type, 0, target, text);
    if (!packet.has_value()) {
        CHAT_LOG.error("{}", net::packet::to_string(packet.error()));
        return;
    }
    auto const sent = reliable ? connection.send_reliable(packet.value()) : connection.send_unreliable(packet.value());
    if (!sent.has_value())
        CHAT_LOG.error("{}", net::packet::to_string(sent.error()));
}

/// The frequency of the text after "=": an optional "+" and decimal digits up to 65535.
uint32_t frequency_of(std::string_view text)
{
    auto const value = base::parse_decimal<uint16_t>(text);
    return value.has_value() ? value.value() : INVALID_FREQUENCY;
}

struct LocalCommand {
    std::string_view name;
    ChatCommand::Kind kind;
};

// Tried in this order.
constexpr std::array<LocalCommand, 5> LOCAL_COMMANDS { {
    { "lines", ChatCommand::Kind::Lines },
    { "nopubchat", ChatCommand::Kind::NoPubChat },
    { "sound", ChatCommand::Kind::Sound },
    { "scale", ChatCommand::Kind::Scale },
    { "ignore", ChatCommand::Kind::Ignore },
} };

/// A chat message's packet fields and echo, by the kind of its (expanded) text.
struct Outgoing {
    uint8_t type { CHAT_TYPE_PUBLIC };
    uint16_t target { 0 };
    std::string_view text;
    bool echo { true };
    /// The private partner to stamp, when there is one.
    std::string partner;
};

Outgoing outgoing_of(std::string_view text, player::PlayerId selected_id, player::PlayerTable const& players)
{
    switch (chat_kind_of(text)) {
    case ChatKind::Public:
        return { CHAT_TYPE_PUBLIC, 0, text, true, {} };
    case ChatKind::Team:
        return { CHAT_TYPE_TEAM, 0, text.substr(text.starts_with("//") ? 2 : 1), true, {} };
    case ChatKind::TargetTeam:
        return { CHAT_TYPE_TARGET_TEAM, selected_id, text.substr(1), true, {} };
    case ChatKind::Channel:
        return { CHAT_TYPE_CHANNEL, 0, text.substr(1), false, {} };
    case ChatKind::Private:
        break;
    }
    if (text.starts_with('/')) {
        auto const* selected = players.find_player(selected_id);
        return { CHAT_TYPE_PRIVATE, selected_id, text.substr(1), true, selected ? selected->name : std::string() };
    }
    auto const second_colon = text.find(':', 1);
    auto const name = text.substr(1, second_colon - 1);
    for (auto const& player : players.records()) {
        if (equal_ascii_case(player.name, name))
            return { CHAT_TYPE_PRIVATE, player.id, text.substr(second_colon + 1), true, std::string(name) };
    }
    return { CHAT_TYPE_REMOTE_PRIVATE, 0, text, true, std::string(name) };
}

}

ChatKind chat_kind_of(std::string_view text)
{
    if (text.starts_with("//") || text.starts_with('\''))
        return ChatKind::Team;
    if (text.starts_with('/'))
        return ChatKind::Private;
    if (text.starts_with('"'))
        return ChatKind::TargetTeam;
    if (text.starts_with(';'))
        return ChatKind::Channel;
    if (text.starts_with(':') && text.size() > 2 && text.find(':', 2) != std::string_view::npos)
        return ChatKind::Private;
    return ChatKind::Public;
}

bool chat_input_key(ChatState& chat, uint8_t byte, bool clear)
{
    auto& line = chat.input_line;
    if (byte == 0x08) {
        if (clear)
            line.clear();
        else if (!line.empty())
            line.pop_back();
        return false;
    }
    if (byte == 0x0D)
        return !line.empty();
    if (!accepted_input_byte(byte))
        return false;
    if (byte == ':' && line.starts_with(':')) {
        auto const& partners = chat.recent_partners;
        if (line == ":") {
            if (!partners.empty())
                complete_partner(line, partners.back());
            return false;
        }
        if (line.find(':', 1) == line.size() - 1) {
            auto const name = decode_line(std::string_view(line).substr(1, line.size() - 2));
            if (auto const next = next_private_partner(partners, name))
                complete_partner(line, *next);
            return false;
        }
    }
    if (line.size() < MAX_INPUT_LINE_BYTES)
        line.push_back(static_cast<char>(byte));
    return false;
}

std::string left_out_notice(std::size_t count)
{
    if (count == 1)
        return "A character the chat cannot show or send was left out.";
    return fmt::format("{} characters the chat cannot show or send were left out.", count);
}

void chat_type_text(ChatState& chat, std::string_view text, uint32_t now_cs)
{
    auto const bytes = base::to_cp1252(text);
    auto const room = MAX_INPUT_LINE_BYTES - std::min(chat.input_line.size(), MAX_INPUT_LINE_BYTES);
    chat.input_line.append(bytes, 0, std::min(room, bytes.size()));
    tell_left_out(chat, text, now_cs);
}

void chat_type_keys(ChatState& chat, std::string_view text, bool clear, uint32_t now_cs)
{
    for (char const byte : base::to_cp1252(text))
        (void)chat_input_key(chat, static_cast<uint8_t>(byte), clear);
    tell_left_out(chat, text, now_cs);
}

ChatCommand submit_chat_line(ChatState& chat, ChatConnection& connection, player::PlayerId selected_id,
    player::PlayerTable const& players, ChatMacroContext const& macros, uint32_t now_cs)
{
    auto const line = decode_line(chat.input_line);
    chat.input_line.clear();
    auto const trimmed = base::trim_white_space(line);
    if (trimmed.size() >= 2) {
        if (trimmed.starts_with('='))
            return { ChatCommand::Kind::SetFrequency, frequency_of(trimmed.substr(1)), {}, {} };
        if (trimmed.starts_with("?go"))
            return { ChatCommand::Kind::GoArena, 0, {}, std::string(base::trim_white_space(trimmed.substr(3))) };
        if (trimmed.starts_with('?')) {
            for (auto const& command : LOCAL_COMMANDS) {
                if (auto argument = match_chat_command(trimmed.substr(1), command.name))
                    return { command.kind, 0, {}, std::move(*argument) };
            }
        }
    }

    auto const expanded = expand_chat_macros(line, macros);
    auto const outgoing = outgoing_of(expanded, selected_id, players);
    send_chat(connection, outgoing.type, outgoing.target, outgoing.text, true);
    if (!outgoing.partner.empty())
        stamp_partner_time(chat.partner_times, outgoing.partner, now_cs);
    if (outgoing.echo)
        add_chat_message(chat, outgoing.type, std::string(connection.login_name()), std::string(outgoing.text), now_cs);

    if (auto channels = parse_chat_channels(line))
        return { ChatCommand::Kind::Channels, 0, std::move(*channels), {} };
    return {};
}

void send_public_chat(ChatConnection& connection, std::string_view text)
{
    send_chat(connection, CHAT_TYPE_PUBLIC, 0, text, false);
}

std::optional<std::string> match_chat_command(std::string_view text, std::string_view name)
{
    if (text.size() < name.size() || !equal_ascii_case(text.substr(0, name.size()), name))
        return std::nullopt;
    auto const after_name = text.substr(name.size());
    auto const rest = base::trim_white_space(after_name);
    if (rest.empty())
        return std::string();
    if (rest.starts_with('='))
        return std::string(base::trim_white_space(rest.substr(1)));
    if (!is_ascii_space(after_name.front()))
        return std::nullopt;
    return std::string(rest);
}

std::optional<std::vector<std::string>> parse_chat_channels(std::string_view line)
{
    if (line.size() <= 5 || (line[0] != '?' && line[0] != '*'))
        return std::nullopt;
    auto const word = line.substr(1, 4);
    if ((word != "chat" && word != "CHAT") || line[5] != '=')
        return std::nullopt;
    auto rest = base::trim_white_space(line.substr(6));
    if (rest == "-")
        return std::vector<std::string>();
    if (rest.empty())
        return std::nullopt;
    std::vector<std::string> channels;
    while (channels.size() < MAX_CHAT_CHANNELS) {
        auto const comma = rest.find(',');
        auto const name = base::trim_white_space(rest.substr(0, comma));
        bool const repeated = std::any_of(channels.begin(), channels.end(),
            [&](std::string const& channel) { return equal_ascii_case(channel, name); });
        if (!validate_channel_name(name) && !repeated)
            channels.emplace_back(name);
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    return channels;
}

std::optional<std::string_view> validate_channel_name(std::string_view name)
{
    if (name.empty())
        return "A name cannot be empty";
    if (base::character_count(name) > MAX_CHANNEL_NAME_CHARACTERS)
        return "A name is too long";
    if (name.starts_with('-'))
        return "A name cannot start with -";
    if (name.find_first_of(",;") != std::string_view::npos)
        return "A name cannot contain , or ;";
    if (std::any_of(name.begin(), name.end(), [](char c) { return c < 32 || c > 126; }))
        return "A name must be plain ASCII";
    if (std::all_of(name.begin(), name.end(), is_ascii_digit))
        return "A name cannot be only digits";
    if (name == "s" || name == "S")
        return "s is reserved for squad chat";
    return std::nullopt;
}

std::optional<std::string> next_private_partner(std::span<std::string const> partners, std::string_view name)
{
    if (partners.empty())
        return std::nullopt;
    auto const folded = base::simple_case_fold(name);
    for (std::size_t index = 0; index < partners.size(); ++index) {
        if (base::simple_case_fold(partners[index]) == folded)
            return partners[index == 0 ? partners.size() - 1 : index - 1];
    }
    return partners.back();
}

std::string channel_subscription_line(std::span<std::string const> channels)
{
    if (channels.empty())
        return "?chat=-";
    std::string line = "?chat=";
    for (std::size_t index = 0; index < channels.size(); ++index) {
        if (index > 0)
            line += ',';
        line += channels[index];
    }
    return line;
}

}
