// The session's sound and HUD steps as the client tick runs them (the sounds of a call with its engine loops,
// the statbox keys of a tick), and the chat notifications handed to the application.
#include "session/client.h"
#include "session/session_sounds.h"
#include "simulation/ship_control_test_support.h"
#include "support/session_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace quellix::session {
namespace {

using simulation::testing_support::OWN_POSITION;

using simulation::testing_support::ship_settings;

TEST(SessionWiring, ACallPlacesItsSoundsAroundTheOwnShipThenStatesTheLoops)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    session.enter_playing(1, ship_settings(), OWN_POSITION);
    auto& client = session.client();
    (void)client.sounds.take_commands();
    // A bomb bursting 400 pixels to the right of the own ship.
    client.sounds.place_sound(sound::SoundId::Explode2, OWN_POSITION.x + 400'000, OWN_POSITION.y);
    ASSERT_TRUE(session.step());

    auto const commands = client.sounds.take_commands();
    ASSERT_GE(commands.size(), 5u);
    auto const& placed = commands[commands.size() - 5];
    EXPECT_EQ(placed.sound, static_cast<uint8_t>(sound::SoundId::Explode2));
    EXPECT_NEAR(placed.volume, (256.0f / 400.0f - 256.0f / 2700.0f) / (1.0f - 256.0f / 2700.0f), 1e-5);
    EXPECT_NEAR(placed.pan, 0.85f * 400.0f / 640.0f, 1e-5);
    EXPECT_EQ(std::vector<SoundCommand>(commands.end() - 4, commands.end()),
        (std::vector<SoundCommand> { loop_sound(HUM_SLOT, sound::SoundId::Hum, 0.231f), stop_loop(FORWARD_ENGINE_SLOT),
            stop_loop(REVERSE_ENGINE_SLOT), stop_loop(ROCKET_SLOT) }));
    // The placed sound was heard once: the next call states the loops alone.
    ASSERT_TRUE(session.step());
    for (auto const& command : client.sounds.take_commands())
        EXPECT_FALSE(command.kind == SoundCommandKind::PlayOnce
            && command.sound == static_cast<uint8_t>(sound::SoundId::Explode2));
}

TEST(SessionWiring, TheStatboxKeyActsInTheTick)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    session.enter_playing(arena_settings::SPECTATOR_SHIP, ship_settings(), OWN_POSITION);
    auto& statbox = session.client().world.statbox;
    ASSERT_EQ(statbox.mode, statbox::StatboxMode::Names);
    session.input.actions.pressed = input::action_bit(input::InputAction::StatboxCycle);
    ASSERT_TRUE(session.step());
    EXPECT_EQ(statbox.mode, statbox::StatboxMode::Points);
    ASSERT_TRUE(statbox.hide_at.has_value()) << "auto-hide is on by default";
}

TEST(SessionWiring, ChatNotificationsReachTheApplicationOnlyWhenItAsked)
{
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    chat::ChatNotification const notification { chat::ChatNotification::Kind::PrivateMessage, "Bob", "psst" };
    notify_chat(*client, notification);

    std::vector<chat::ChatNotification> shown;
    client->chat_notification_handler = [&](chat::ChatNotification const& given) { shown.push_back(given); };
    notify_chat(*client, notification);
    EXPECT_EQ(shown, (std::vector<chat::ChatNotification> { notification }));
}

}
}
