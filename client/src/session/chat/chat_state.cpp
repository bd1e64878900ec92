// The chat history ring, appending and receiving messages, senders and the ignore test, partner times, the
// scroll-back and view mode.
#include "chat/chat_state.h"

#include "base/arith.h"
#include "base/copy_on_write.h"
#include "base/font_text.h"
#include "base/game_time.h"
#include "base/unicode.h"
#include "base/verify.h"

#include <algorithm>

namespace quellix::chat {

namespace {

bool is_public_type(uint8_t type) { return type == CHAT_TYPE_ARENA || type == CHAT_TYPE_PUBLIC; }

bool is_private_type(uint8_t type) { return type == CHAT_TYPE_PRIVATE || type == CHAT_TYPE_REMOTE_PRIVATE; }

/// The types whose packet names its sender by player id: arena to private.
bool is_player_line_type(uint8_t type) { return type >= CHAT_TYPE_ARENA && type <= CHAT_TYPE_PRIVATE; }

uint32_t age_cs(uint32_t now_cs, uint32_t stamp) { return base::tick_elapsed(now_cs, stamp); }

std::string_view trim_start(std::string_view text)
{
    auto const trimmed = base::trim_white_space(text);
    if (trimmed.empty())
        return {};
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

uint32_t scroll_limit(ChatState const& chat) { return std::min(chat.available_lines, MAX_SCROLL_LINES); }

/// The lines a message takes in the chat area: 0 while hidden, else its wrapped lines (at least one).
uint32_t shown_lines(ChatState const& chat, ChatMessage const& message)
{
    if (chat_message_hidden(chat, message))
        return 0;
    if (chat.wrap_width == 0)
        return 1;
    return static_cast<uint32_t>(std::max<std::size_t>(wrap_chat_text(message.text, chat.wrap_width).size(), 1));
}

/// Makes `name` the newest recent partner.
void note_partner(std::vector<std::string>& partners, std::string const& name)
{
    auto const folded = base::simple_case_fold(name);
    std::erase_if(partners, [&](std::string const& partner) { return base::simple_case_fold(partner) == folded; });
    if (partners.size() >= MAX_RECENT_PARTNERS)
        partners.erase(partners.begin());
    partners.push_back(name);
}

}

ChatMessage const& MessageRing::slot(std::size_t index) const
{
    QX_VERIFY(index < size());
    return *(*m_slots)[index];
}

ChatMessage const& MessageRing::newest(std::size_t age) const
{
    QX_VERIFY(age < size());
    auto const count = size();
    // The newest message is in the slot before the head (which is the count while the ring fills up).
    return slot((m_head + count - 1 - age) % count);
}

MessageRing::Slots& MessageRing::writable_slots()
{
    if (!m_slots)
        m_slots = std::make_shared<Slots>();
    return base::unshare(m_slots);
}

void MessageRing::push(ChatMessage message)
{
    auto stored = std::make_shared<ChatMessage const>(std::move(message));
    auto& slots = writable_slots();
    if (slots.size() < CAPACITY) {
        slots.push_back(std::move(stored));
        m_head = slots.size() % CAPACITY;
    } else {
        slots[m_head] = std::move(stored);
        m_head = (m_head + 1) % CAPACITY;
    }
}

void MessageRing::replace_newest(ChatMessage message)
{
    QX_VERIFY(!empty());
    auto const count = size();
    writable_slots()[(m_head + count - 1) % count] = std::make_shared<ChatMessage const>(std::move(message));
}

ChatState chat_new()
{
    ChatState chat;
    chat.log = ChatLog::from_environment();
    return chat;
}

namespace {

void push_chat_message(ChatState& chat, ChatMessage message)
{
    if (chat.scroll_offset > 0) {
        // Keep the lines the player scrolled back to where they are.
        chat.scroll_offset
            = std::min(base::sat_add_u32(chat.scroll_offset, shown_lines(chat, message)), MAX_SCROLL_LINES);
    }
    chat.messages.push(std::move(message));
}

}

void add_chat_message(ChatState& chat, uint8_t type, std::string sender, std::string text, uint32_t now_cs)
{
    chat_clear_selection(chat);
    if (chat.log)
        chat.log->write_line(type, sender, text);
    // Each message is drawn on rows of its own: a line break that a zone (or a player it relays) put in a line
    // would paint the rest of it over the next message's row.
    push_chat_message(
        chat, ChatMessage { base::one_row_text(sender), base::one_row_text(text), now_cs & base::TICK_MASK, type });
}

void append_chat_messages(ChatState& chat, MessageRing const& from)
{
    if (from.empty())
        return;
    chat_clear_selection(chat);
    for (auto age = from.size(); age > 0; --age)
        push_chat_message(chat, from.newest(age - 1));
}

void restate_newest_chat_message(ChatState& chat, std::string text, uint32_t now_cs)
{
    if (chat.messages.empty())
        return;
    chat_clear_selection(chat);
    auto const& newest = chat.messages.newest(0);
    if (chat.log)
        chat.log->write_line(newest.type, newest.sender, text);
    ChatMessage message { newest.sender, base::one_row_text(text), now_cs & base::TICK_MASK, newest.type };
    if (chat.scroll_offset > 0) {
        // The lines scrolled back to stay where they are, however many lines the new text wraps to.
        uint32_t const before = shown_lines(chat, newest);
        uint32_t const after = shown_lines(chat, message);
        chat.scroll_offset = after >= before
            ? std::min(base::sat_add_u32(chat.scroll_offset, after - before), MAX_SCROLL_LINES)
            : chat.scroll_offset - std::min(chat.scroll_offset, before - after);
    }
    chat.messages.replace_newest(std::move(message));
}

std::optional<ChatNotification> receive_chat_message(
    ChatState& chat, uint8_t type, std::string sender, std::string text, uint32_t now_cs)
{
    // Attacker-controlled: the type, the sender and the text, all from the zone's packet. What they cost is bounded
    // by the ring (512 messages, each at most the UTF-8 form of its packet's text), the five recent partners and
    // the partner times, which keep only the names of the last minute's private messages.
    std::optional<ChatNotification> notification;
    if (is_private_type(type) && !sender.empty()) {
        note_partner(chat.recent_partners, sender);
        stamp_partner_time(chat.partner_times, sender, now_cs);
        std::string body = text;
        // A remote private line carries its sender as "(name)>": the body is what follows.
        if (auto const end = text.find(")>"); type == CHAT_TYPE_REMOTE_PRIVATE && end != std::string::npos)
            body = std::string(trim_start(std::string_view(text).substr(end + 2)));
        notification = ChatNotification { ChatNotification::Kind::PrivateMessage, sender, std::move(body) };
    } else if (type == CHAT_TYPE_REMOTE_PRIVATE && sender.empty()) {
        notification = ChatNotification { ChatNotification::Kind::MatchPrompt, {}, text };
    }
    add_chat_message(chat, type, std::move(sender), std::move(text), now_cs);
    return notification;
}

ZoneChatIntake examine_zone_chat(uint8_t type, uint8_t sound_code, player::PlayerId sender_id, std::string_view text,
    player::PlayerTable const& players, persistence::Identity const& identity)
{
    // Attacker-controlled: every argument but the table and the identity. Each look at the text is one pass over
    // it, and nothing is kept.
    ZoneChatIntake intake;
    if (is_player_line_type(type)) {
        if (auto const* player = players.find_player(sender_id))
            intake.sender = player->name;
    } else if (type == CHAT_TYPE_REMOTE_PRIVATE) {
        intake.sender = remote_sender_name(text).value_or(std::string());
    }
    if (auto const name = note_remote_sender(type, intake.sender, text);
        name && persistence::is_ignored(identity, *name)) {
        intake.ignored = true;
        return intake;
    }
    intake.sound = sound::chat_sound(sound_code);
    if (intake.sound == sound::SoundId::None && is_private_type(type))
        intake.sound = sound::SoundId::Alarm;
    return intake;
}

std::optional<std::string> note_remote_sender(uint8_t type, std::string_view sender, std::string_view text)
{
    if (is_player_line_type(type)) {
        if (sender.empty())
            return std::nullopt;
        return std::string(sender);
    }
    if (type == CHAT_TYPE_REMOTE_PRIVATE)
        return remote_sender_name(text);
    if (type == CHAT_TYPE_CHANNEL) {
        auto const prefix = split_sender_prefix(text);
        if (!prefix)
            return std::nullopt;
        return std::string(prefix->head.substr(prefix->head.find(':') + 1));
    }
    return std::nullopt;
}

std::optional<std::string> remote_sender_name(std::string_view text)
{
    if (text.starts_with("(#")) {
        auto const close = text.find(')');
        if (close == std::string_view::npos || close + 1 == text.size())
            return std::nullopt;
        text.remove_prefix(close + 1);
    }
    if (!text.starts_with('('))
        return std::nullopt;
    auto const end = text.find(")>");
    if (end == std::string_view::npos || end < 2)
        return std::nullopt;
    return std::string(text.substr(1, end - 1));
}

std::optional<SenderPrefix> split_sender_prefix(std::string_view text)
{
    auto const marker = text.find("> ");
    if (marker == std::string_view::npos)
        return std::nullopt;
    auto const head = text.substr(0, marker);
    auto const colon = head.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == head.size())
        return std::nullopt;
    auto const channel = head.substr(0, colon);
    if (channel != "s" && !std::all_of(channel.begin(), channel.end(), is_ascii_digit))
        return std::nullopt;
    return SenderPrefix { head, text.substr(marker + 2) };
}

PartnerTimes::StampOrder& PartnerTimes::order(uint32_t now_cs)
{
    if (auto* kept = m_order.get())
        return *kept;
    // A copy being written: the order comes back from the stamps, the oldest first.
    StampOrder rebuilt;
    for (auto const& [name, given] : m_times)
        rebuilt.emplace_back(name, given);
    std::stable_sort(rebuilt.begin(), rebuilt.end(),
        [&](auto const& a, auto const& b) { return age_cs(now_cs, a.second) > age_cs(now_cs, b.second); });
    return m_order.emplace(std::move(rebuilt));
}

bool PartnerTimes::drop_oldest(StampOrder& stamps)
{
    while (!stamps.empty()) {
        auto const [name, given] = std::move(stamps.front());
        stamps.pop_front();
        auto const* kept = m_times.find(name);
        if (kept != nullptr && *kept == given) {
            m_times.erase(name);
            return true;
        }
    }
    return false;
}

void PartnerTimes::stamp(std::string folded_name, uint32_t now_cs)
{
    // Attacker-controlled: the names, from the zone's private lines. A name costs one entry in the map and one in
    // the order; the map keeps at most MAX_PARTNER_TIMES names, and the order is rebuilt from the map when passed-
    // over entries make up most of it, so both stay bounded and each stamp costs what it drops.
    auto& stamps = order(now_cs);
    while (!stamps.empty()) {
        auto const& [name, given] = stamps.front();
        auto const* kept = m_times.find(name);
        if (kept != nullptr && *kept == given) {
            if (age_cs(now_cs, given) <= PARTNER_TIME_KEEP_CS)
                break;
            m_times.erase(name);
        }
        stamps.pop_front();
    }
    if (!m_times.contains(folded_name) && m_times.size() >= MAX_PARTNER_TIMES)
        drop_oldest(stamps);
    uint32_t const stamped = now_cs & base::TICK_MASK;
    stamps.emplace_back(folded_name, stamped);
    m_times.insert_or_assign(std::move(folded_name), stamped);
    if (stamps.size() > 2 * m_times.size() + MAX_RECENT_PARTNERS) {
        m_order.reset();
        (void)order(now_cs);
    }
}

bool lookup_name_value(PartnerTimes const& partner_times, std::string_view name, uint32_t now_cs)
{
    auto const* found = partner_times.find(base::simple_case_fold(name));
    return found != nullptr && age_cs(now_cs, *found) < PARTNER_RECENT_CS;
}

void stamp_partner_time(PartnerTimes& partner_times, std::string_view name, uint32_t now_cs)
{
    partner_times.stamp(base::simple_case_fold(name), now_cs);
}

bool chat_message_hidden(ChatState const& chat, ChatMessage const& message)
{
    if (!chat.hide_public || !is_public_type(message.type))
        return false;
    return chat.own_name.empty() || base::ascii_lowercase(message.sender) != base::ascii_lowercase(chat.own_name);
}

ChatTypeStyle chat_type_style(uint8_t type)
{
    using simulation::TextColour;
    switch (type) {
    case 0:
    case 7:
        return { false, false, TextColour::Grey, TextColour::Green };
    case 1:
    case 2:
        return { true, false, TextColour::Blue, TextColour::Blue };
    case 3:
        return { true, false, TextColour::Yellow, TextColour::Yellow };
    case 4:
        return { true, false, TextColour::Green, TextColour::Blue };
    case 5:
        return { true, false, TextColour::Green, TextColour::Green };
    case 6:
    case 8:
        return { false, false, TextColour::Grey, TextColour::Red };
    case 9:
        return { false, true, TextColour::Orange, TextColour::Orange };
    case 79:
        return { false, false, TextColour::Grey, TextColour::Purple };
    default:
        return { false, false, TextColour::Grey, TextColour::Blue };
    }
}

void chat_scroll_to(ChatState& chat, int64_t lines)
{
    chat.scroll_offset = static_cast<uint32_t>(std::clamp<int64_t>(lines, 0, scroll_limit(chat)));
}

void chat_history_key(ChatState& chat, ChatHistoryKey key)
{
    auto const offset = static_cast<int64_t>(chat.scroll_offset);
    switch (key) {
    case ChatHistoryKey::End:
        chat_scroll_to(chat, 0);
        return;
    case ChatHistoryKey::Home:
        chat_scroll_to(chat, scroll_limit(chat));
        return;
    case ChatHistoryKey::PageUp:
        chat_scroll_to(chat, offset + HISTORY_PAGE_LINES);
        return;
    case ChatHistoryKey::PageDown:
        chat_scroll_to(chat, offset - HISTORY_PAGE_LINES);
        return;
    }
}

void chat_apply_view_mode(ChatState& chat, uint8_t requested_mode, bool chat_hidden)
{
    uint8_t const effective = chat_hidden ? CHAT_VIEW_HIDDEN : requested_mode;
    if (effective == chat.view_mode)
        return;
    chat.view_mode = effective;
    chat_clear_selection(chat);
}

void chat_set_selection(ChatState& chat, ChatSelection selection, std::string text)
{
    chat.selection = selection;
    chat.selection_text = std::move(text);
}

void chat_clear_selection(ChatState& chat)
{
    chat.selection.reset();
    chat.selection_text.clear();
}

}
