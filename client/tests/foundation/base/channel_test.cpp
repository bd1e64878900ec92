#include "base/channel.h"

#include "base/thread.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace quellix::base {
namespace {

TEST(Channel, DeliversInOrderAndReportsEmpty)
{
    auto [sender, receiver] = make_channel<std::string>();
    EXPECT_EQ(receiver.try_recv().error(), RecvError::Empty);
    ASSERT_TRUE(sender.send("one"));
    ASSERT_TRUE(sender.send("two"));
    EXPECT_EQ(receiver.try_recv().value(), "one");
    ASSERT_TRUE(sender.send("three"));
    auto const rest = receiver.drain();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0], "two");
    EXPECT_EQ(rest[1], "three");
}

TEST(Channel, DisconnectsWhenEitherSideIsGone)
{
    auto [sender, receiver] = make_channel<int>();
    {
        auto copy = sender;
        ASSERT_TRUE(copy.send(1));
    }
    {
        auto last = std::move(sender);
    }
    // Values sent before the senders went are still delivered.
    EXPECT_EQ(receiver.recv().value(), 1);
    EXPECT_EQ(receiver.recv().error(), RecvError::Disconnected);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::Disconnected);

    auto [orphan, dropped_receiver] = make_channel<int>();
    {
        auto gone = std::move(dropped_receiver);
    }
    EXPECT_EQ(orphan.send(2).error(), SendError::Disconnected);
}

TEST(Channel, RecvUntilAPassedDeadlineDoesNotBlock)
{
    auto [sender, receiver] = make_channel<int>();
    auto const past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_EQ(receiver.recv_until(past).error(), RecvError::Empty);
    ASSERT_TRUE(sender.send(5));
    EXPECT_EQ(receiver.recv_until(past).value(), 5);
}

TEST(Channel, CarriesValuesBetweenThreads)
{
    auto [sender, receiver] = make_channel<int>();
    constexpr int count = 10000;
    auto producer = Thread::spawn("channel-producer", [sender = std::move(sender)] {
        for (int i = 0; i < count; ++i)
            (void)sender.send(i);
    });
    ASSERT_TRUE(producer);
    int expected = 0;
    while (true) {
        auto value = receiver.recv();
        if (!value)
            break;
        EXPECT_EQ(*value, expected);
        ++expected;
    }
    EXPECT_EQ(expected, count);
}

}
}
