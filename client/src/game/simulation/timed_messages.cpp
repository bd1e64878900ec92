// Slot choice and the count-down of the timed centre messages.
#include "simulation/timed_messages.h"

#include <utility>

namespace quellix::simulation {

namespace {

// The first free slot in slot order wins.
TimedMessage& choose_slot(TimedMessageList& list)
{
    for (auto& slot : list.slots) {
        if (slot.timer == 0)
            return slot;
    }
    // All in use: the least time left, the earliest slot on a tie.
    TimedMessage* best = &list.slots[0];
    for (auto& slot : list.slots) {
        // The strict `<` keeps the earlier slot on a tie; timers {3, 1, 1, …} pick slot 1.
        if (slot.timer < best->timer)
            best = &slot;
    }
    return *best;
}

}

TimedMessageList timed_messages_default() { return TimedMessageList {}; }

void show_timed_message(TimedMessageList& list, std::string_view text, TextColour colour)
{
    show_timed_message_owned(list, std::string(text), colour);
}

void show_timed_message_owned(TimedMessageList& list, std::string&& text, TextColour colour)
{
    show_timed_message_for(list, std::move(text), colour, TIMED_MESSAGE_TICKS);
}

// A `ticks` of 0 leaves the slot free, so the text is neither drawn nor protected from the next
// message.
void show_timed_message_for(TimedMessageList& list, std::string text, TextColour colour, uint32_t ticks)
{
    auto& slot = choose_slot(list);
    slot.text = std::move(text);
    slot.colour = colour;
    slot.timer = ticks;
}

void tick_timed_messages(TimedMessageList& list)
{
    // Free slots stay at 0 rather than wrapping.
    for (auto& slot : list.slots) {
        if (slot.timer > 0)
            --slot.timer;
    }
}

void clear_timed_messages(TimedMessageList& list)
{
    // Only the timers are reset; the slots become free and undrawn while their texts remain.
    for (auto& slot : list.slots)
        slot.timer = 0;
}

}
