// The chat input line: its editing (keys and typed text, partner completion) and what a submitted line becomes:
// a frequency change, a local command, or a chat message sent to the zone and echoed into the history.
#pragma once

#include "base/result.h"
#include "chat/chat_macros.h"
#include "chat/chat_state.h"
#include "net/packet/errors.h"
#include "net/packet/packet_buffer.h"
#include "player/player.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::chat {

/// Where the chat's packets go: the zone connection in a session. It also knows the name the session logged in
/// with, the sender of the own lines' echoes.
class ChatConnection {
public:
    virtual ~ChatConnection() = default;
    virtual base::Result<void, net::packet::SendError> send_reliable(net::packet::OutgoingPacket const& packet) = 0;
    virtual base::Result<void, net::packet::SendError> send_unreliable(net::packet::OutgoingPacket const& packet) = 0;
    virtual std::string_view login_name() const = 0;
};

/// The kind of a line by its first characters.
enum class ChatKind : uint8_t {
    Public = 0,
    /// "/" (not "//"), or ":name:".
    Private = 1,
    /// "'" or "//".
    Team = 2,
    /// The double quote: the selected player's team.
    TargetTeam = 3,
    /// ";".
    Channel = 4,
};

ChatKind chat_kind_of(std::string_view text);

/// The frequency of a "=" line that is not a number from 0 to 65535.
inline constexpr uint32_t INVALID_FREQUENCY = 0xFFFF'FFFF;
/// Most channel names a "?chat=" line subscribes to.
inline constexpr std::size_t MAX_CHAT_CHANNELS = 10;

/// What a submitted line asks the client to do.
struct ChatCommand {
    enum class Kind : uint8_t {
        /// `frequency`: 0 to 65535, or INVALID_FREQUENCY.
        SetFrequency = 0,
        /// `channels`: up to 10 names, possibly none.
        Channels = 1,
        /// `argument`: the arena's name or number, possibly empty.
        GoArena = 2,
        // `argument`: the text after the command's name, judged by the client.
        Lines = 3,
        Sound = 4,
        NoPubChat = 5,
        Scale = 6,
        Ignore = 7,
        /// Nothing to do.
        Nothing = 8,
    };
    Kind kind { Kind::Nothing };
    uint32_t frequency { 0 };
    std::vector<std::string> channels;
    std::string argument;
    bool operator==(ChatCommand const&) const = default;
};

/// One key of the input line: 0x08 backspace (the whole line with `clear`), 0x0D Enter (answers true when the
/// line is to be submitted), or a Windows-1252 byte, kept when the fonts draw it and the line has room. A colon
/// on ":" or ":name:" completes the next recent private partner.
bool chat_input_key(ChatState& chat, uint8_t byte, bool clear);

/// The chat's notice when typed or pasted text held `count` characters the line cannot take ("A character ... was
/// left out." for one, "3 characters ... were left out." for three).
std::string left_out_notice(std::size_t count);

/// Pasted text (UTF-8), converted to Windows-1252 and appended while the line has room. Characters the conversion
/// leaves out are not dropped without a word: the chat says how many with left_out_notice, stamped `now_cs`; while
/// that notice is its newest message, it counts on there rather than in a new one.
void chat_type_text(ChatState& chat, std::string_view text, uint32_t now_cs);

/// Typed text (UTF-8), converted to Windows-1252, each byte a key of the line (chat_input_key, none of them
/// submitting it); left-out characters are told as chat_type_text tells them.
void chat_type_keys(ChatState& chat, std::string_view text, bool clear, uint32_t now_cs);

/// Submits the (non-empty) input line, which is empty afterwards. Frequency changes and local commands are
/// answered without sending anything; any other line is expanded, sent as a chat packet and echoed (channel
/// lines are not echoed), and a "?chat=" line also answers its channel list. `selected_id` is the statbox's
/// selected player (0xFFFF for none); `now_cs` the centisecond clock.
ChatCommand submit_chat_line(ChatState& chat, ChatConnection& connection, player::PlayerId selected_id,
    player::PlayerTable const& players, ChatMacroContext const& macros, uint32_t now_cs);

/// Sends one public chat line without echo (the client's own requests such as "?arena").
void send_public_chat(ChatConnection& connection, std::string_view text);

/// The argument of a local command `name` at the start of `text` (after the "?"): empty for the name alone, the
/// text after "=" or after white space, trimmed; none when the text does not begin with the name and a break.
std::optional<std::string> match_chat_command(std::string_view text, std::string_view name);

/// The channel names of a "?chat=" (or "*chat=") line: "-" for none, else the valid names, without repeats, at
/// most 10; none when the line is no such line or names nothing.
std::optional<std::vector<std::string>> parse_chat_channels(std::string_view line);

/// None for a usable channel name, else the reason it is refused ("A name cannot be empty", ...).
std::optional<std::string_view> validate_channel_name(std::string_view name);

/// The partner after `name` in completion order: the next older one, from the oldest round to the newest; the
/// newest when `name` is none of them. None without partners.
std::optional<std::string> next_private_partner(std::span<std::string const> partners, std::string_view name);

/// The line that subscribes to the channels: "?chat=" and the names joined by ",", or "?chat=-" for none.
std::string channel_subscription_line(std::span<std::string const> channels);

}
