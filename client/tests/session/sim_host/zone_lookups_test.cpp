// The zone's name looked up off the simulation thread, against a resolver that answers only when the test lets it:
// two lookups at most wait on it, a try beyond them fails at once with why, an answer that comes after its try was
// given up builds no client (the zone hears nothing of it), and nothing, not even the end of the host, waits for a
// lookup that never answers.
#include "base/clock.h"
#include "sim_fixture.h"
#include "sim_host/sim_host.h"
#include "sim_host/zone_connect.h"
#include "support/held_name_lookup.h"
#include "support/manual_clock.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace quellix::sim_host {
namespace {

constexpr char const* HELD_HOST = "zone.test";

session::ClientOptions lookup_pilot()
{
    session::ClientOptions options;
    options.user_name = "Pilot";
    options.credential = "secret";
    return options;
}

/// A local host whose tries look the test zone up through a resolver the test holds.
struct LookupRig {
    test::UdpZone zone { test::UdpZoneOptions {} };
    std::shared_ptr<test::HeldNameLookup> held
        = std::make_shared<test::HeldNameLookup>(net::ResolvedZone { "127.0.0.1", zone.port() });
    ZoneLookups lookups { held };
    test::ManualClock clock { 1'000'000.0 };
    SimHost host = SimHost::local(test::silent_client(clock), {}, {});
    std::vector<std::string> failures;

    std::shared_ptr<LookupTicket> try_to_connect()
    {
        return lookups.resolve_then_send(host.command_sender(), HELD_HOST, zone.port(), lookup_pilot(), false);
    }
    /// Steps of 10 ms, the zone hearing what comes, until `done` or `limit` has passed.
    bool run_until(std::function<bool()> const& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        auto const end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            clock.advance_ms(10.0);
            host.step(0.01f);
            for (auto const& event : host.take_events()) {
                if (auto const* failed = std::get_if<sim_event::ReconnectFailed>(&event))
                    failures.push_back(failed->error);
            }
            zone.pump(base::monotonic_ms(), 2);
            if (done())
                return true;
        }
        return false;
    }
    /// Waits until a lookup may start again, which a lookup's thread allows only once its answer is sent or dropped.
    bool places_free()
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (lookups.resolve(HELD_HOST, zone.port()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST(ZoneLookups, AResolverThatNeverAnswersHoldsTwoLookupsAndALateAnswerBuildsNoClient)
{
    LookupRig rig;
    auto first = rig.try_to_connect();
    auto second = rig.try_to_connect();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(rig.held->wait_for_asked(MAX_ZONE_LOOKUPS));

    // A third try while both still wait starts no thread: it fails at once, saying why, as a failed lookup does.
    ASSERT_NE(rig.try_to_connect(), nullptr);
    ASSERT_TRUE(rig.run_until([&] { return !rig.failures.empty(); }));
    std::string const busy
        = "the name lookup of zone.test was not started: 2 earlier lookups still wait for the system's answer";
    EXPECT_EQ(rig.failures, std::vector<std::string> { busy });
    auto const at_once = rig.lookups.resolve(HELD_HOST, rig.zone.port());
    ASSERT_FALSE(at_once);
    EXPECT_EQ(net::packet::to_string(at_once.error()), busy) << "a session start's lookup counts too";
    EXPECT_EQ(rig.held->asked().size(), MAX_ZONE_LOOKUPS);

    // Both tries are given up (their deadlines passed) before the resolver answers: the answers build nothing, and
    // the zone hears no connection that would hold a seat.
    first->let_go();
    second->let_go();
    rig.held->release();
    ASSERT_TRUE(rig.places_free());
    // A client built here would send its key request in its first step.
    EXPECT_FALSE(rig.run_until([&] { return rig.zone.link().key_answered(); }, std::chrono::milliseconds(300)))
        << "a late answer connected to the zone";
    EXPECT_EQ(rig.failures.size(), 1u);

    // A try whose answer comes while it is under way connects.
    ASSERT_NE(rig.try_to_connect(), nullptr);
    EXPECT_TRUE(rig.run_until([&] { return rig.zone.link().key_answered(); }));
    EXPECT_EQ(rig.failures.size(), 1u);
}

TEST(ZoneLookups, NothingWaitsForALookupThatNeverAnswers)
{
    auto held = std::make_shared<test::HeldNameLookup>(net::ResolvedZone { "127.0.0.1", 9 });
    {
        test::ManualClock clock { 1'000'000.0 };
        auto host = SimHost::local(test::silent_client(clock), {}, {});
        ZoneLookups const lookups(held);
        ASSERT_NE(lookups.resolve_then_send(host.command_sender(), HELD_HOST, 9, lookup_pilot(), false), nullptr);
        ASSERT_TRUE(held->wait_for_asked(1));
        // The host and the lookups go while the resolver still has not answered: were the lookup's thread waited for
        // here, the test would never get past this scope.
    }
    held->release();
    EXPECT_TRUE(held->wait_for_answered(1));
}

}
}
