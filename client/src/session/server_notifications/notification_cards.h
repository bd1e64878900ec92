// The zone's notification cards: at most four, oldest first, replaced or dismissed by id; each card's text split
// into lines of plain and bold runs. The list lives in the client and is copied into every world snapshot.
#pragma once

#include "net/packet/server_notification_packet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::server_notifications {

using net::packet::ServerNotification;

/// Most cards kept; a new one beyond them pushes out the oldest, dismissed or not.
inline constexpr std::size_t MAX_NOTIFICATION_CARDS = 4;
/// Server ticks a card takes to appear, and to go after its dismissal.
inline constexpr int32_t CARD_FADE_TICKS = 15;
/// A card keeps no more of its text than the view can show. The card block starts a fifth of the way across the
/// screen and ends one line above 60% of its height, in font 1's 8 x 12 cells: on the largest screen drawn for
/// (7680 x 4320 at interface scale 1) that is 215 lines of 768 characters. A zone may send a card of hundreds of
/// kilobytes as a stream; the rest is dropped at intake, so neither the snapshots nor the frames carry it.
inline constexpr std::size_t MAX_CARD_LINES = 215;
inline constexpr std::size_t MAX_CARD_LINE_CHARS = 768;
/// The environment variable whose presence (any value) asks for the demonstration cards.
inline constexpr char const* NOTIFY_DEMO_VARIABLE = "NOTIFY_DEMO";

/// A piece of a card's line, bold or not.
struct TextRun {
    std::string text;
    bool bold { false };
    bool operator==(TextRun const&) const = default;
};

using CardLine = std::vector<TextRun>;

struct NotificationCard {
    std::vector<CardLine> lines;
    bool dismissed { false };
    /// Server tick of the dismissal.
    uint32_t dismissal_tick { 0 };
    /// Red in the lowest byte, then green, blue and alpha; 0 means the default colour.
    uint32_t colour { 0 };
    /// Server tick when the card was added; a replacement keeps it, so the card does not appear again.
    uint32_t creation_tick { 0 };
    /// Server tick of the last replacement.
    uint32_t update_tick { 0 };
    uint16_t id { 0 };
    uint16_t parameter { 0 };
    bool flag { false };
    bool operator==(NotificationCard const&) const = default;
};

using NotificationCards = std::vector<NotificationCard>;

/// Takes in one notification at server tick `now`: a dismissal marks every live card of its (non-zero) id; a
/// notification with the id of a live card replaces that card's content; anything else is added as a new card.
void add_server_notification(NotificationCards& cards, ServerNotification const& notification, uint32_t now);

/// Empties the list (arena entry).
void clear_notifications(NotificationCards& cards);

/// A card's lines: the text split at line feeds (a carriage return before one is dropped, a trailing line feed
/// makes no empty last line), each line split into runs; at most MAX_CARD_LINES lines.
std::vector<CardLine> build_notification_lines(std::string_view text);

/// One line's runs: "**" toggles bold, a single "*" and every "`" are dropped; at most MAX_CARD_LINE_CHARS
/// characters are kept (a character counted at its first byte, so none is cut in the middle).
CardLine parse_bold_runs(std::string_view line);

/// How far a card is shown at server tick `now`, 0 to 1: it grows over the 15 ticks after its creation and
/// shrinks over the 15 after its dismissal. A card is on screen while this is above 0.
float card_presence(NotificationCard const& card, uint32_t now);

/// The three demonstration notifications.
std::array<ServerNotification, 3> demo_notifications();

/// True when the demonstration cards were asked for in the environment (read when a session's client is built).
bool notify_demo_requested();

}
