// A logged-in session in play, fed server packets through the real link layer: each packet framed as the zone
// frames it (alone, reliable, in a cluster, or chunked), encrypted, received, parsed, dispatched, and followed by
// client ticks. Nothing may crash, and the session's lists stay within their caps.
//
// Input: one byte choosing the own ship, then records of a framing byte, a length-prefixed packet and a step of
// the clock.
#include "simulation/flag/flags.h"
#include "simulation/ship_control_test_support.h"
#include "support/env_guard.h"
#include "support/fuzz_input.h"
#include "support/fuzz_target.h"
#include "support/session_harness.h"
#include "support/temp_dir.h"

namespace quellix::fuzz {

namespace {

constexpr uint8_t FRAMINGS = 5;

// The longest packet each framing carries: a datagram, a reliable packet's payload, a cluster's sub-packet, and a
// chunked message, which may be longer than a datagram (the sequencer reassembles it).
std::size_t longest_packet(test::Framing framing)
{
    switch (framing) {
    case test::Framing::Plain:
        return 520;
    case test::Framing::Reliable:
        return 514;
    case test::Framing::Cluster:
    case test::Framing::ReliableCluster:
        return 255;
    case test::Framing::Chunked:
        break;
    }
    return 8192;
}

// The data folder the session caches files in: one fresh folder for the whole run.
struct DataFolder {
    DataFolder() { env.set("APPDATA", (folder.path() / "appdata").string()); }
    test::TempDir folder;
    test::EnvGuard env;
};

}

QUELLIX_FUZZ_TARGET(session)
{
    static DataFolder const data_folder;
    FuzzInput fuzz(input);
    test::SessionHarness session;
    FUZZ_CHECK(session.log_in());
    uint8_t const ship = static_cast<uint8_t>(1 + fuzz.u8() % 9);
    session.enter_playing(ship, simulation::testing_support::ship_control_settings().build(), { 8'008'000, 8'008'000 });
    auto const& world = session.client().world;
    while (!fuzz.empty()) {
        auto const framing = static_cast<test::Framing>(fuzz.u8() % FRAMINGS);
        auto const packet = fuzz.record(longest_packet(framing));
        if (!packet.empty())
            session.send({ packet.begin(), packet.end() }, framing);
        (void)session.step(1 + fuzz.u8() % 40);
        FUZZ_CHECK(world.lvz.pending.size() <= lvz::MAX_PENDING_LVZ_UPDATES);
        FUZZ_CHECK(world.flags.size() <= simulation::flag::MAX_FLAGS);
    }
}

}
