// What the session hands to parts of the program that come later: the own death for the death-clip recorder,
// and the notifications of received chat for the desktop. A session without them (the default) hands nothing.
#pragma once

#include "chat/chat_state.h"
#include "player/player.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace quellix::client {

/// The own ship's death by a weapon, as the death clip keeps it. Positions in thousandths of a pixel.
struct ClipDeath {
    /// The session's tick when the ship died.
    uint32_t death_tick { 0 };
    /// The killing weapon event's tick, the weapon's serial and its creation tick.
    uint32_t hit_tick { 0 };
    uint32_t weapon_serial { 0 };
    uint32_t weapon_spawn_tick { 0 };
    int32_t weapon_x { 0 };
    int32_t weapon_y { 0 };
    /// The own position, or the weapon's when the own position is not known.
    int32_t own_x { 0 };
    int32_t own_y { 0 };
    /// How far inside its reach the weapon struck, for a direct hit on the own ship only.
    std::optional<int32_t> hit_margin;
    /// The weapon's owner.
    player::PlayerId killer { player::NO_PLAYER };
    /// 1 when the weapon touched the ship.
    uint8_t contact { 0 };
    uint8_t weapon_type { 0 };
    uint8_t level { 0 };
    uint8_t weapon_flags { 0 };

    bool operator==(ClipDeath const&) const = default;
};

/// The death-clip recorder as the session's hit handling sees it. It lives on the simulation thread.
class DeathClipRecorder {
public:
    virtual ~DeathClipRecorder() = default;
    /// True while the recorder has somewhere to upload a clip and holds no death yet.
    virtual bool wants_death() const = 0;
    /// The own death: the recorder adds its upload target and cuts the clip around it.
    virtual void arm_death_clip(ClipDeath const& death) = 0;
};

/// Called on the simulation thread with what a received chat message asks the application to show away from
/// the chat (a private message, a match prompt); the application moves it to its own thread.
using ChatNotificationHandler = std::function<void(chat::ChatNotification const&)>;

}
