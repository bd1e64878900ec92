// Card intake (dismiss, replace, add), the bold-run split of card text, card presence and the demonstration set.
#include "server_notifications/notification_cards.h"

#include "base/env.h"
#include "base/game_time.h"
#include "base/unicode.h"

#include <algorithm>

namespace quellix::server_notifications {

namespace {

// Keeps the zone's notification cards as one list, oldest first. Each notification dismisses,
// replaces or adds a card, and its text is cut into lines and bold runs at intake. card_presence
// multiplies two ramps from this helper: 5 ticks after the start it gives 5 / 15, about 0.33,
// clamped to 0 and 1 outside the 15 ticks.
float fade_fraction(uint32_t now, uint32_t since)
{
    return std::clamp(
        static_cast<float>(base::tick_diff(now, since)) / static_cast<float>(CARD_FADE_TICKS), 0.0f, 1.0f);
}

}

void add_server_notification(NotificationCards& cards, ServerNotification const& notification, uint32_t now)
{
    // Attacker-controlled: the notification, from the zone's packet. At most four cards are kept, each holding no
    // more text than its packet did.
    auto const live_with_id = [&](NotificationCard const& card) {
        // An id of 0 matches nothing, so a non-dismissing notification with id 0 is always added
        // as a new card. A dismissed card is never matched.
        return notification.id != 0 && !card.dismissed && card.id == notification.id;
    };
    if (notification.dismisses()) {
        for (auto& card : cards) {
            if (live_with_id(card)) {
                // Every live card with the id is marked and stays in the list to fade out.
                card.dismissed = true;
                card.dismissal_tick = now;
            }
        }
        return;
    }
    // Only the first live match is replaced. creation_tick and dismissed are kept, so the card
    // does not fade in again.
    if (auto const found = std::find_if(cards.begin(), cards.end(), live_with_id); found != cards.end()) {
        found->lines = build_notification_lines(notification.text);
        found->colour = notification.colour;
        found->parameter = notification.parameter;
        found->flag = notification.flag;
        found->update_tick = now;
        return;
    }
    // The front card is the oldest, so with four held one erase makes room.
    while (cards.size() >= MAX_NOTIFICATION_CARDS)
        cards.erase(cards.begin());
    NotificationCard card;
    card.lines = build_notification_lines(notification.text);
    card.colour = notification.colour;
    card.creation_tick = now;
    card.update_tick = now;
    card.id = notification.id;
    card.parameter = notification.parameter;
    card.flag = notification.flag;
    cards.push_back(std::move(card));
}

void clear_notifications(NotificationCards& cards) { cards.clear(); }

std::vector<CardLine> build_notification_lines(std::string_view text)
{
    // Attacker-controlled: the text, up to the size of the zone's packet or stream. One pass over it at most, and
    // the kept lines are bounded by MAX_CARD_LINES x MAX_CARD_LINE_CHARS characters.
    std::vector<CardLine> lines;
    while (!text.empty() && lines.size() < MAX_CARD_LINES) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        // A carriage return at the very end of the text, with no line feed after it, is kept.
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(parse_bold_runs(line));
        // After a final line feed the rest is empty and the loop ends. "a\r\nb\n" gives "a" and
        // "b", while "a\n\nb" keeps an empty line between them.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

CardLine parse_bold_runs(std::string_view line)
{
    CardLine runs;
    TextRun current;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '*') {
            // Each "**" flips the bold of the run it closes, so "a**b**c" gives "a" plain, "b"
            // bold and "c" plain. An empty run is not kept, so a leading "**" only starts bold.
            bool const bold = !current.bold;
            if (!current.text.empty())
                runs.push_back(std::move(current));
            current = TextRun { {}, bold };
            ++i;
        } else if (line[i] != '*' && line[i] != '`') {
            bool const starts_character = !base::is_utf8_continuation(line[i]);
            // Stopping at a lead byte before appending keeps whole characters. The 768th
            // character's continuation bytes are appended, and the 769th's lead byte ends the
            // line.
            if (starts_character && ++characters > MAX_CARD_LINE_CHARS)
                break;
            current.text += line[i];
        }
    }
    if (!current.text.empty())
        runs.push_back(std::move(current));
    return runs;
}

float card_presence(NotificationCard const& card, uint32_t now)
{
    float presence = fade_fraction(now, card.creation_tick);
    // Twenty ticks after creation and 6 after dismissal, this gives 1 × (1 - 6 / 15) = 0.6.
    if (card.dismissed)
        presence *= 1.0f - fade_fraction(now, card.dismissal_tick);
    return presence;
}

std::array<ServerNotification, 3> demo_notifications()
{
    return { {
        { "Match found!\n**Kestrel Duel** vs Taunt", 0xFF5EC523u, 42, 1500, true, 0 },
        { "Server restart in **5 minutes** \u2014 wrap up your match. This longer line exercises the toast card's "
          "word wrap.",
            0, 0, 2000, false, 0 },
        { "Connection quality degraded", 0xFF4444EFu, 7, 2500, false, 0 },
    } };
}

bool notify_demo_requested() { return base::env_var_present(NOTIFY_DEMO_VARIABLE); }

}
