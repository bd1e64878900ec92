// The chat of one zone connection: the ring of the last 512 messages (shared copy-on-write with the world
// snapshots), the input line, recent private partners and their times, the selection, scroll-back and view
// flags; appending, receiving and ignoring messages. Changed only on the simulation side.
#pragma once

#include "base/shared_chunked_map.h"
#include "base/uncopied.h"
#include "chat/chat_log.h"
#include "chat/chat_text.h"
#include "persistence/persisted_config.h"
#include "player/player.h"
#include "simulation/text_colour.h"
#include "sound/sound_table.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::chat {

/// One history entry.
struct ChatMessage {
    /// Empty for messages without a sender.
    std::string sender;
    std::string text;
    /// Centisecond clock at arrival, 31 bits.
    uint32_t stamp { 0 };
    /// The zone's chat type, the echo type of a sent line, or 0 and 8 for the client's own notices and refusals.
    uint8_t type { 0 };
    bool operator==(ChatMessage const&) const = default;
};

// Message types with a meaning of their own.
inline constexpr uint8_t CHAT_TYPE_NOTICE = 0;
inline constexpr uint8_t CHAT_TYPE_ARENA = 1;
inline constexpr uint8_t CHAT_TYPE_PUBLIC = 2;
inline constexpr uint8_t CHAT_TYPE_TEAM = 3;
inline constexpr uint8_t CHAT_TYPE_TARGET_TEAM = 4;
inline constexpr uint8_t CHAT_TYPE_PRIVATE = 5;
inline constexpr uint8_t CHAT_TYPE_REMOTE_PRIVATE = 7;
inline constexpr uint8_t CHAT_TYPE_REFUSAL = 8;
inline constexpr uint8_t CHAT_TYPE_CHANNEL = 9;

/// The last 512 messages. Copies share the storage, and the messages themselves, until one of them is changed:
/// the changed copy takes its own list of the (still shared, never changed) messages first, so a world snapshot
/// never sees the ring change and a copy costs a reference count.
class MessageRing {
public:
    static constexpr std::size_t CAPACITY = 512;

    std::size_t size() const { return m_slots ? m_slots->size() : 0; }
    bool empty() const { return size() == 0; }
    /// The slot the next message overwrites once the ring is full.
    std::size_t head() const { return m_head; }
    /// The message stored in slot `index` (below size()).
    ChatMessage const& slot(std::size_t index) const;
    /// The `age`-th newest message (0 the newest; below size()).
    ChatMessage const& newest(std::size_t age) const;

    /// Appends; with 512 messages held, replaces the oldest.
    void push(ChatMessage message);
    /// Puts `message` in the newest message's place (the ring is not empty).
    void replace_newest(ChatMessage message);

    /// True when both rings hold the same storage (no copy was made between them).
    bool shares_storage_with(MessageRing const& other) const { return m_slots == other.m_slots; }

private:
    using Slots = std::vector<std::shared_ptr<ChatMessage const>>;
    /// The slots, this ring's own to change.
    Slots& writable_slots();

    std::shared_ptr<Slots> m_slots;
    std::size_t m_head { 0 };
};

/// Most recent private partners kept for completion.
inline constexpr std::size_t MAX_RECENT_PARTNERS = 5;
/// Centiseconds after which a partner time is dropped.
inline constexpr uint32_t PARTNER_TIME_KEEP_CS = 5999;
/// Centiseconds during which a private exchange still counts as recent.
inline constexpr uint32_t PARTNER_RECENT_CS = 6000;
/// The farthest the history scrolls back, in lines.
inline constexpr uint32_t MAX_SCROLL_LINES = 4096;
/// Lines a history page key scrolls.
inline constexpr uint32_t HISTORY_PAGE_LINES = 12;
/// Bytes the input line holds at most.
inline constexpr std::size_t MAX_INPUT_LINE_BYTES = 249;

/// Private partners whose last exchange is remembered at most: past it a new name pushes out the longest silent
/// one, so that a zone sending endless names holds a bounded map.
inline constexpr std::size_t MAX_PARTNER_TIMES = 16384;

/// Which of the partner map's chunks a case-folded name falls in.
struct PartnerChunkOf {
    static constexpr std::size_t CHUNKS = 64;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view> {}(name) % CHUNKS; }
};

/// Case-folded names with the centisecond stamp of the last private message exchanged with each: the names of
/// the last minute's private messages, at most MAX_PARTNER_TIMES of them. Copies share the map in chunks (a world
/// snapshot costs a reference count, a stamp a chunk), and the order of the stamps, which the writer alone uses
/// to drop old names without looking at the others, is not copied.
class PartnerTimes {
public:
    using Map = base::SharedChunkedMap<std::string, uint32_t, PartnerChunkOf::CHUNKS, PartnerChunkOf, std::less<>>;

    bool empty() const { return m_times.empty(); }
    /// The stamp of a case-folded name, or none.
    uint32_t const* find(std::string_view folded_name) const { return m_times.find(folded_name); }

    /// Drops the stamps older than PARTNER_TIME_KEEP_CS, then stamps the case-folded name with `now_cs`, making
    /// room by dropping the oldest when the map is full.
    void stamp(std::string folded_name, uint32_t now_cs);

    bool operator==(PartnerTimes const& other) const { return m_times == other.m_times; }

private:
    /// Names with the stamps they were given, oldest first; an entry whose name has been stamped again since is
    /// passed over.
    using StampOrder = std::deque<std::pair<std::string, uint32_t>>;

    StampOrder& order(uint32_t now_cs);
    // Drops the oldest name that still has its entry's stamp; false when none is left.
    bool drop_oldest(StampOrder& stamps);

    Map m_times;
    base::Uncopied<StampOrder> m_order;
};

/// The chat view modes.
inline constexpr uint8_t CHAT_VIEW_NORMAL = 0;
inline constexpr uint8_t CHAT_VIEW_EXPANDED = 1;
inline constexpr uint8_t CHAT_VIEW_HIDDEN = 2;

struct ChatState {
    std::optional<ChatSelection> selection;
    /// Windows-1252 bytes, at most 249.
    std::string input_line;
    /// Oldest first, at most 5.
    std::vector<std::string> recent_partners;
    std::string selection_text;
    /// The own pilot name; keeps the own public lines visible while public chat is hidden.
    std::string own_name;
    MessageRing messages;
    PartnerTimes partner_times;
    /// Wrapped lines back from the newest, 0 to 4096.
    uint32_t scroll_offset { 0 };
    /// Lines the chat area holds, and its width in characters, as the application last reported them.
    uint32_t available_lines { 0 };
    uint32_t wrap_width { 0 };
    bool input_open { false };
    /// Keys scroll the history.
    bool history_mode { false };
    /// Mirrors the hide-public-chat setting.
    bool hide_public { false };
    /// 0 normal, 1 expanded, 2 hidden.
    uint8_t view_mode { CHAT_VIEW_NORMAL };
    /// Where appended messages are logged; none: no log.
    std::shared_ptr<ChatLog> log;
    /// How many left-out characters the notice that says so told last; it counts on while it is the newest message.
    std::size_t left_out_told { 0 };
};

/// A new chat: everything empty, logging to QUELLIX_CHAT_LOG when it is set.
ChatState chat_new();

/// Appends one message stamped `now_cs` (the centisecond clock): clears the selection, writes the log line,
/// keeps a scrolled-back view on the same lines, and stores the message in the ring, its sender and text each made
/// one row (`base::one_row_text`: line breaks become spaces, other controls are left out).
void add_chat_message(ChatState& chat, uint8_t type, std::string sender, std::string text, uint32_t now_cs);

/// Appends the messages of `from`, oldest first and as they were stamped, to `chat`, as add_chat_message does but
/// without logging them again: they were logged as they came in (what a reconnection's client heard while it
/// entered the arena, carried into the chat the player kept).
void append_chat_messages(ChatState& chat, MessageRing const& from);

/// Puts `text` in the place of the newest message's, which keeps its type and sender (a notice that counts on while
/// it is the newest message), stamped `now_cs`: as add_chat_message, clears the selection, writes the log line and
/// keeps a scrolled-back view on the same lines. Nothing without a message.
void restate_newest_chat_message(ChatState& chat, std::string text, uint32_t now_cs);

/// What the application shows the player for a received message, away from the chat.
struct ChatNotification {
    enum class Kind : uint8_t {
        /// A private message: notify with the title "Message from " + `name` and the body.
        PrivateMessage,
        /// A remote private line without a sender (a match prompt): the "Match waiting on you" toast with the
        /// body, while desktop notifications are on and the window is unfocused.
        MatchPrompt,
    };
    Kind kind { Kind::PrivateMessage };
    std::string name;
    std::string body;
    bool operator==(ChatNotification const&) const = default;
};

/// A chat message from the zone, after the ignore test: private senders become the newest recent partner and
/// are stamped, and the message is appended. Answers the notification the application is to show, if any.
std::optional<ChatNotification> receive_chat_message(
    ChatState& chat, uint8_t type, std::string sender, std::string text, uint32_t now_cs);

/// What the dispatcher needs to know of a zone chat packet before it is received.
struct ZoneChatIntake {
    /// The sender shown: the player's name for types 1 to 5, the (name)> form's name for type 7, else empty.
    std::string sender;
    /// The message comes from a name on the ignore list: drop it, play nothing.
    bool ignored { false };
    /// The sound to play, or none.
    sound::SoundId sound { sound::SoundId::None };
    bool operator==(ZoneChatIntake const&) const = default;
};

/// Looks at a zone chat packet (type, sound code, sender id, text) against the player table and the ignore list.
ZoneChatIntake examine_zone_chat(uint8_t type, uint8_t sound_code, player::PlayerId sender_id, std::string_view text,
    player::PlayerTable const& players, persistence::Identity const& identity);

/// The name the ignore list is tested against: the sender for types 1 to 5, the (name)> form's name for type 7,
/// the name of a channel line's head for type 9; none otherwise.
std::optional<std::string> note_remote_sender(uint8_t type, std::string_view sender, std::string_view text);

/// The name of a line of the form (name)> text, also after a leading (#...) part.
std::optional<std::string> remote_sender_name(std::string_view text);

/// A channel line's head (digits or "s", a colon, a name) and the text after "> ".
struct SenderPrefix {
    std::string_view head;
    std::string_view rest;
    bool operator==(SenderPrefix const&) const = default;
};
std::optional<SenderPrefix> split_sender_prefix(std::string_view text);

/// True when a private message was exchanged with `name` less than 6000 centiseconds before `now_cs`.
bool lookup_name_value(PartnerTimes const& partner_times, std::string_view name, uint32_t now_cs);

/// Drops partner times older than 5999 centiseconds and stamps `name` (case-folded) with `now_cs`; the cost
/// follows the names dropped, not the names kept.
void stamp_partner_time(PartnerTimes& partner_times, std::string_view name, uint32_t now_cs);

/// True for a public message (types 1 and 2) that the hide-public flag hides: one not sent by the own name, or
/// any while the own name is unknown.
bool chat_message_hidden(ChatState const& chat, ChatMessage const& message);

/// How a message type is drawn: whether the sender stands in a column before the text, whether a channel line's
/// own head does, and the colours of the name and the text.
struct ChatTypeStyle {
    bool sender_column { false };
    bool channel_head { false };
    simulation::TextColour name_colour { simulation::TextColour::Grey };
    simulation::TextColour text_colour { simulation::TextColour::Blue };
    bool operator==(ChatTypeStyle const&) const = default;
};
ChatTypeStyle chat_type_style(uint8_t type);

/// Scrolls the history to `lines` back from the newest, within 0 and the smaller of the available lines and 4096.
void chat_scroll_to(ChatState& chat, int64_t lines);

/// The history mode's keys.
enum class ChatHistoryKey : uint8_t {
    /// Back to the newest line.
    End,
    /// As far back as the chat area holds.
    Home,
    /// Twelve lines back.
    PageUp,
    /// Twelve lines forward.
    PageDown,
};
void chat_history_key(ChatState& chat, ChatHistoryKey key);

/// The view mode to show: hidden while the chat is hidden by its own switch, else the requested one. A change
/// clears the selection.
void chat_apply_view_mode(ChatState& chat, uint8_t requested_mode, bool chat_hidden);

/// Stores the selection the pointer made and its text.
void chat_set_selection(ChatState& chat, ChatSelection selection, std::string text);
void chat_clear_selection(ChatState& chat);

}
