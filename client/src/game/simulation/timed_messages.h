// The timed centre messages: seven slots of short texts for the player (refusals, prize notices), each shown
// for 500 ticks. The model lives here; the view draws the slots from the published snapshot.
#pragma once

#include "simulation/text_colour.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellix::simulation {

inline constexpr std::size_t TIMED_MESSAGE_SLOTS = 7;
/// Ticks a new message stays up (5 seconds).
inline constexpr uint32_t TIMED_MESSAGE_TICKS = 500;
/// Ticks a notice of the program's own stays up (15 seconds): it has a path or a sentence more to read.
inline constexpr uint32_t TIMED_NOTICE_TICKS = 1500;
/// The colour of an empty slot.
inline constexpr TextColour TIMED_MESSAGE_DEFAULT_COLOUR = TextColour::Yellow;

struct TimedMessage {
    std::string text;
    /// Ticks left; 0 means the slot is free and not drawn.
    uint32_t timer { 0 };
    TextColour colour { TIMED_MESSAGE_DEFAULT_COLOUR };

    bool operator==(TimedMessage const&) const = default;
};

/// Exactly seven slots; slot k is drawn on row k, so a free slot leaves its row empty.
struct TimedMessageList {
    std::array<TimedMessage, TIMED_MESSAGE_SLOTS> slots {};

    bool operator==(TimedMessageList const&) const = default;
};

/// Seven free slots with empty texts in the default colour.
TimedMessageList timed_messages_default();

/// Puts a copy of `text` in the first free slot, or, when all seven are in use, in the slot with the least time
/// left (the earliest of equal ones), for 500 ticks.
void show_timed_message(TimedMessageList& list, std::string_view text, TextColour colour);
/// The same, taking the text over.
void show_timed_message_owned(TimedMessageList& list, std::string&& text, TextColour colour);
/// The same, shown for `ticks`.
void show_timed_message_for(TimedMessageList& list, std::string text, TextColour colour, uint32_t ticks);

/// One tick: every running timer counts down by 1.
void tick_timed_messages(TimedMessageList& list);
/// Every timer to 0 (the connection is gone), texts kept.
void clear_timed_messages(TimedMessageList& list);

}
