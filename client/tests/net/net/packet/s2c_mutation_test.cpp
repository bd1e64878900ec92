// Fixed-seed mutation run of the server game packet parser: mutated, truncated, extended and random packets of
// every type, including reassembled ones far longer than a datagram. It must end without a crash, and what one
// parse allocates must stay within a small multiple of the packet's length. QUELLIX_TEST_MUTATIONS lengthens
// the run.
#include "net/packet/s2c.h"

#include "arena_settings/arena_settings.h"
#include "support/allocation_counter.h"
#include "support/byte_mutator.h"
#include "support/server_packet_type.h"
#include "support/wire_builder.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;
using P = IncomingPacket;
using test::WireBuilder;

// What one parse may allocate: the parser's factor times the length, and a small allowance for the fixed parts
// of a packet (a title, a boxed record).
constexpr std::size_t ALLOCATION_PER_BYTE = MAX_PARSED_BYTES_PER_PACKET_BYTE;
constexpr std::size_t ALLOCATION_ALLOWANCE = 512;

Bytes random_bytes(test::ByteMutator& random, std::size_t length)
{
    Bytes bytes(length);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random.next());
    return bytes;
}

// A packet of `type` that parses, from a plain run of bytes of the type's usual length to long lists.
Bytes seed_packet(uint8_t type, test::ByteMutator& random)
{
    WireBuilder w(type);
    switch (type) {
    case 3:
        for (int i = 0; i < 40; ++i) {
            if (i > 0)
                w.u8(0);
            w.u8(static_cast<uint8_t>(i % 9)).u8(0).fixed_text("Pilot", 20).fixed_text("Squad", 20).fill(21, 1);
        }
        break;
    case 7:
        w.u8(2).u8(0).u16(3).nul_text("hello \x80\x81 there");
        break;
    case 15: {
        auto const& record = arena_settings::default_arena_settings_record();
        return Bytes(record.begin(), record.end());
    }
    case 16:
    case 42:
        w.fixed_text("map.lvl", 16).bytes(random_bytes(random, 6000));
        break;
    case 25:
        w.nul_text("first").pad_to(257).nul_text("second").pad_to(280);
        break;
    case 41:
        for (int i = 0; i < 20; ++i)
            w.fixed_text("file.lvz", 16).u32(static_cast<uint32_t>(random.next())).u32(1000);
        break;
    case 47:
        for (int i = 0; i < 100; ++i)
            w.nul_text("arena").i16(static_cast<int16_t>(i - 50));
        break;
    case 51:
        w.nul_text("text");
        break;
    case 60:
        w.nul_text("Title");
        for (int i = 0; i < 100; ++i)
            w.u16(static_cast<uint16_t>(i)).nul_text("row");
        break;
    case 61:
        w.u8(1);
        for (int i = 0; i < 30; ++i) {
            w.u8(1)
                .u16(26)
                .u16(static_cast<uint16_t>(i))
                .u8(1)
                .u8(4)
                .fill(8, 2)
                .u8(static_cast<uint8_t>(1 + i % 6))
                .fill(13, 3);
            w.u8(2).u16(6).u16(1).u16(2).u16(3);
            w.u8(1).u16(25).fill(3).u8(0).fill(8).u8(1).fill(6).u8(5).text("hello");
        }
        break;
    case 62:
        w.u8(1).u16(4).u8(1).u8(0).u32(0).u16(0).bytes(random_bytes(random, 700));
        break;
    case 63:
        w.u8(3);
        break;
    case 64:
        w.u8(1).u8(1).u8(25).text("https://clips.example/up").text("tok");
        break;
    case 65:
        w.u8(1);
        for (int i = 0; i < 40; ++i) {
            w.u16(static_cast<uint16_t>(i)).u8(3);
            for (int e = 1; e <= 3; ++e)
                w.u16(static_cast<uint16_t>(e)).u8(4).u32(0x01020304);
        }
        break;
    case 66:
        w.u8(1).u8(0).u8(0).u8(32);
        for (int i = 0; i < 32; ++i)
            w.u32(static_cast<uint32_t>(i + 1)).u16(2).u8(1).u32(0).u8(3).fill(3, 7).u8(4).text("Glow");
        break;
    case 54:
    case 57:
    case 58:
    case 34:
    case 35:
    case 53:
        w.bytes(random_bytes(random, 2000));
        break;
    default:
        w.bytes(random_bytes(random, 120));
        break;
    }
    return w;
}

// Parses and checks one input; counts what came out.
struct Tally {
    std::array<std::size_t, LAST_SERVER_TYPE + 1> games {};
    std::size_t errors { 0 };
    std::size_t ignored { 0 };
    std::size_t longest { 0 };
};

void parse_and_check(Bytes const& input, Tally& tally, std::size_t iteration)
{
    test::AllocationCounter counter;
    auto const result = parse_s2c_packet(input);
    std::size_t const allocated = counter.bytes();
    ASSERT_LE(allocated, ALLOCATION_PER_BYTE * input.size() + ALLOCATION_ALLOWANCE)
        << "iteration " << iteration << ", type " << int(input.empty() ? 0 : input[0]) << ", " << input.size()
        << " bytes";
    if (auto const* game = result.get_if<P::Game>()) {
        ASSERT_EQ(test::server_packet_type(game->packet), input[0]) << "iteration " << iteration;
        ++tally.games[input[0]];
        tally.longest = std::max(tally.longest, input.size());
    } else if (result.is<P::Ignored>()) {
        ++tally.ignored;
    } else {
        ASSERT_TRUE(result.is<P::Error>()) << "iteration " << iteration;
        ++tally.errors;
    }
}

TEST(ServerPacketMutation, NoCrashAndAllocationBoundedByLength)
{
    test::ByteMutator random(0x5EC0'2C0D);
    std::vector<Bytes> seeds;
    for (int type = FIRST_SERVER_TYPE; type <= LAST_SERVER_TYPE; ++type)
        seeds.push_back(seed_packet(static_cast<uint8_t>(type), random));
    for (auto const& seed : seeds)
        ASSERT_TRUE(parse_s2c_packet(seed).is<P::Game>()) << "seed of type " << int(seed[0]);

    Tally tally;
    std::size_t const iterations = test::mutation_iterations(4000);
    for (std::size_t i = 0; i < iterations; ++i) {
        Bytes const& seed = seeds[random.below(seeds.size())];
        Bytes input;
        switch (random.below(4)) {
        case 0:
            input = random.mutate(seed);
            break;
        case 1: // truncated
            input.assign(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(1 + random.below(seed.size())));
            break;
        case 2: { // extended, as a reassembled packet may be
            input = seed;
            auto const tail = random_bytes(random, 1 + random.below(random.below(4) == 0 ? 8000 : 300));
            input.insert(input.end(), tail.begin(), tail.end());
            break;
        }
        default: // noise behind a type byte
            input = random_bytes(random, 1 + random.below(random.below(8) == 0 ? 5000 : 600));
            input[0] = static_cast<uint8_t>(random.below(4) == 0 ? random.next() : 1 + random.below(LAST_SERVER_TYPE));
            break;
        }
        parse_and_check(input, tally, i);
        if (HasFatalFailure())
            return;
    }
    // The run reached every type and every outcome, and packets longer than a datagram.
    for (int type = FIRST_SERVER_TYPE; type <= LAST_SERVER_TYPE; ++type)
        EXPECT_GT(tally.games[static_cast<std::size_t>(type)], 0u) << "type " << type;
    EXPECT_GT(tally.errors, 0u);
    EXPECT_GT(tally.ignored, 0u);
    EXPECT_GT(tally.longest, 520u);
}

// The densest packets there are, long lists of 3-byte records, come within a few bytes per byte of the factor: the
// bound above is tight, so a parser that starts keeping more per record fails the run.
TEST(ServerPacketMutation, TheDensestListsReachTheFactor)
{
    constexpr std::size_t records = 50'000;
    struct Case {
        char const* name;
        Bytes packet;
        // What the list keeps per byte at the least: the densest reaches the factor.
        double floor;
    };
    WireBuilder arena_list(47);
    WireBuilder select_box(60);
    select_box.u8(0);
    // Type 65, extension version 1: records of a player id and one entry (key 1) without data.
    WireBuilder entry_lists(65);
    entry_lists.u8(1);
    // Rich HUD version 1: records that remove every element, 3 bytes each.
    WireBuilder rich_hud(61);
    rich_hud.u8(1);
    for (std::size_t i = 0; i < records; ++i) {
        arena_list.u8(0).i16(-3);
        select_box.u16(7).u8(0);
        entry_lists.u16(static_cast<uint16_t>(i)).u8(1).u16(1).u8(0);
        rich_hud.u8(4).u16(0);
    }
    Case const cases[] = { { "arena list", arena_list.build(), 13.0 }, { "select box", select_box.build(), 13.0 },
        { "player entry lists", entry_lists.build(), 15.0 },
        { "rich HUD removals", rich_hud.build(), static_cast<double>(ALLOCATION_PER_BYTE - 4) } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AllocationCounter counter;
        auto const result = parse_s2c_packet(c.packet);
        double const per_byte = static_cast<double>(counter.bytes()) / static_cast<double>(c.packet.size());
        ASSERT_TRUE(result.is<P::Game>());
        EXPECT_LE(per_byte, static_cast<double>(ALLOCATION_PER_BYTE));
        EXPECT_GT(per_byte, c.floor);
    }
}

// Every type byte at every short length, and around the datagram and settings sizes, with three fillings: a
// length rule that lets a read pass the end would stop the program here.
TEST(ServerPacketMutation, EveryTypeAtEveryShortLength)
{
    test::ByteMutator random(0x1E6'7A11);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 1; length <= 80; ++length)
        lengths.push_back(length);
    for (std::size_t length : { 256, 257, 273, 274, 519, 520, 521, 1427, 1428, 1429, 3000 })
        lengths.push_back(length);
    Tally tally;
    std::size_t iteration = 0;
    for (int type = 0; type <= 255; ++type) {
        for (std::size_t const length : lengths) {
            for (int fill = 0; fill < 3; ++fill) {
                Bytes input = fill == 2 ? random_bytes(random, length) : Bytes(length, fill == 0 ? 0x00 : 0xFF);
                input[0] = static_cast<uint8_t>(type);
                parse_and_check(input, tally, iteration++);
                if (HasFatalFailure())
                    return;
            }
        }
    }
    EXPECT_GT(tally.errors, 0u);
}

}
}
