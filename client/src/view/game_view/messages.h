// The short texts in the middle of the screen: the seven timed centre messages from 60% of the height down, and
// the zone's notification cards as a block of lines ending one line above them.
#pragma once

#include "game_view/view_sink.h"
#include "server_notifications/notification_cards.h"
#include "session/world.h"
#include "simulation/timed_messages.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace quellix::game_view {

void draw_timed_messages(simulation::TimedMessageList const& list, ViewSink& sink);

/// The text colour a card's colour stands for: yellow for 0, else the nearest of the eight reference colours (the
/// earlier colour row on a tie).
TextColour card_colour_index(uint32_t colour);
/// A card line as the font draws it: dashes, quotes and the no-break space as their ASCII forms, other
/// characters outside ASCII as "?"; at most `max_chars` characters.
std::string card_line_text(
    server_notifications::CardLine const& line, std::size_t max_chars = std::numeric_limits<std::size_t>::max());
/// Draws the cards shown at server tick `now`.
void draw_notification_cards(server_notifications::NotificationCards const& cards, uint32_t now, ViewSink& sink);

/// The server tick at `now_ms` on the process clock, from the World's tick clock.
uint32_t world_clock_tick(session::World const& world, double now_ms);

}
