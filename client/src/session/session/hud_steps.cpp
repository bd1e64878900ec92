// The session's steps that keep the HUD's models: the statbox's keys and auto-hide, the expiry of the rich HUD
// elements, and the demonstrations of the rich HUD and the notification cards.
#include "rich_hud/rich_hud.h"
#include "server_notifications/notification_cards.h"
#include "session/client.h"
#include "session/session_steps.h"
#include "statbox/statbox.h"

#include <utility>

namespace quellix::session {

void statbox_keys(Client& client, SimInput const& input, persistence::GameSettings const& settings, uint32_t now)
{
    statbox::StatboxInput const keys { input.actions.pressed, input.actions.modifiers };
    statbox::statbox_handle_input(client.world.statbox, keys, client.world.players, settings, now);
}

void statbox_auto_show(Client& client, persistence::GameSettings const& settings, uint32_t now)
{
    statbox::statbox_auto_hide_step(client.world.statbox, settings.statbox_auto_hide, now);
}

void expire_hud_elements(Client& client, uint32_t server_tick)
{
    rich_hud::expire_rich_hud(client.world.rich_hud, server_tick);
    // Notification cards do not expire by age: the zone dismisses them, and a dismissed card stays (faded out)
    // until newer cards push it out or the arena changes.
}

// Each demonstration runs once, on the first tick in play after the client was built with it asked for.
void run_demonstrations(Client& client, uint32_t server_tick)
{
    auto& world = client.world;
    if (std::exchange(client.rich_hud_demo, false)) {
        auto const commands = rich_hud::rich_hud_demo_elements(server_tick, world.players.own_id());
        rich_hud::apply_rich_hud_update(world.rich_hud, commands, server_tick);
    }
    if (std::exchange(client.notify_demo, false)) {
        for (auto const& notification : server_notifications::demo_notifications())
            server_notifications::add_server_notification(world.notifications, notification, server_tick);
    }
}

}
