// Prizes: generation checked against a plain implementation of the shared generator written here, the draws a seed
// owes to a client that comes after it was drawn, pickups with the packets they send, ageing, and the grant of
// every kind of prize with its notice.
#include "simulation/prize/prizes.h"

#include "base/game_time.h"
#include "net/packet/c2s.h"
#include "simulation/simulation_test_support.h"
#include "support/log_capture.h"
#include "support/recording_packet_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quellix::simulation::prize {
namespace {

using namespace testing_support;
using player::IntVec2;

// --- The generator and the placement, written plainly from the rules ---

int32_t plain_step(int32_t state)
{
    // One step of the generator the prizes share, done in 32-bit unsigned arithmetic so that the
    // multiply and the subtraction wrap modulo 2^32 instead of overflowing a signed int.
    uint32_t const product = static_cast<uint32_t>(state) * 16807u;
    // The quotient is taken on the signed state, so a negative state gives a negative quotient
    // (rounded toward zero), and its cast to unsigned wraps before the multiply.
    uint32_t const taken = static_cast<uint32_t>(state / 127773) * 2147483647u;
    auto r = static_cast<int32_t>(product - taken + 123u);
    // 123 is added after the subtraction; the cast back to int32_t reads the top bit of the 32-bit
    // result as the sign.
    if (r <= 0)
        r = static_cast<int32_t>(static_cast<uint32_t>(r) + 2147483647u);
    return r;
}

// The prize settings in the order settings_of writes them and the aggregate initialisers below
// list them: weights, factor, delay, base area, area per player, maximum and minimum lifetime,
// negative factor, then tries per generation.
struct PlainSettings {
    std::vector<uint32_t> weights; // kinds 1 to 28
    int32_t factor, delay, base_area, area_per_player, max_life, min_life, negative_factor;
    // Tries are written as a single byte, so settings_of keeps only the low 8 bits.
    uint32_t tries;
};

// Picks a prize kind from the weights and moves `state` on by two steps: the first picks the kind,
// the second decides its sign. With every weight zero it returns 0 and leaves `state` as it was,
// the rule NoWeightsNoPrizesAndNoDraws checks against choose_prize.
int32_t plain_choose(PlainSettings const& s, int32_t& state, bool negatives)
{
    uint32_t total = 0;
    for (uint32_t w : s.weights)
        total += w;
    if (total == 0)
        return 0;
    int32_t const first = plain_step(state);
    // The kind is where v falls among the running sums of the weights. Example: kind 1 weighs 10,
    // kind 8 weighs 40, v = 25: kind 1 takes 10 leaving 15, kinds 2 to 7 weigh 0 and take nothing,
    // and kind 8's 40 exceeds 15, so the result is kind 8.
    uint32_t v = static_cast<uint32_t>(first) % total;
    int32_t kind = 1;
    // The walk stops before passing the last weight because v starts below the total and each pass
    // subtracts only the weight it steps over.
    while (v >= s.weights[static_cast<std::size_t>(kind - 1)]) {
        v -= s.weights[static_cast<std::size_t>(kind - 1)];
        ++kind;
    }
    // The second step follows from `first`, not from the state passed in, so the caller's state
    // ends two steps on.
    state = plain_step(first);
    // A negative factor of 0 turns negatives off and keeps the modulus from dividing by zero;
    // otherwise a second draw divisible by the factor makes the kind negative.
    if (negatives && s.negative_factor != 0
        && static_cast<uint32_t>(state) % static_cast<uint32_t>(s.negative_factor) == 0)
        return -kind;
    return kind;
}

// One client's prize state written plainly: the prizes lying about, the generator state (empty
// until seeded) and the ticks counted toward the next generation. tick() is called once per
// simulated tick, in step with update_prizes.
struct PlainPrizes {
    std::vector<PrizeRecord> prizes;
    std::optional<int32_t> seed;
    uint32_t ticks { 0 };

    // Ageing and generation of one tick for `players` records.
    void tick(PlainSettings const& s, int64_t players, map::Map const& map)
    {
        // Ageing runs before the seed check, so prizes age even while unseeded. A removal moves
        // the last record into slot i and pops; i stays put so the moved record is aged in the
        // same pass. This changes the list's order, which update_prizes must match for the vector
        // comparisons to hold.
        for (std::size_t i = 0; i < prizes.size();) {
            // A lifetime of 0 is removed without being decremented, so it never wraps; a lifetime
            // of 1 drops to 0 and goes on this tick.
            if (prizes[i].lifetime == 0 || --prizes[i].lifetime == 0) {
                prizes[i] = prizes.back();
                prizes.pop_back();
            } else {
                ++i;
            }
        }
        // Without a seed neither the counter nor the generator moves.
        if (!seed)
            return;
        ++ticks;
        // A delay of zero or less never generates. Otherwise a generation falls on the tick the
        // counter reaches the delay: with delay 7, on the 7th, 14th, 21st seeded tick and so on.
        if (s.delay <= 0 || ticks < static_cast<uint32_t>(s.delay))
            return;
        // The side of the square area grows with the players. Example from the busy case: 100 + 20
        // * 8 = 260.
        int64_t area = s.base_area + players * s.area_per_player;
        // A negative area or one of 1024 or more takes the whole 1024-tile map.
        if (area < 0 || area >= 1024)
            area = 1024;
        // Areas below 4 become 3, so range below is at least 1 and the modulus never divides by
        // zero.
        if (area < 4)
            area = 3;
        // Coordinates fall in [offset, offset + range - 1], centred on the map. For area 260:
        // range 258, offset (1024 - 260) / 2 + 1 = 383, tiles 383 to 640. For area 3: range 1,
        // offset 511, only tile 511.
        auto const range = static_cast<uint32_t>(area - 2);
        int64_t const offset = (1024 - area) / 2 + 1;
        // Lifetimes run from min_life to max_life; when max is below min the span is 1 and every
        // lifetime is min_life. The span is 32-bit since it can reach 65536.
        uint32_t const span = static_cast<uint32_t>(std::max(0, s.max_life - s.min_life)) + 1;
        // Each try makes all its draws whether or not a prize is placed: two steps for the
        // position, two in plain_choose when any weight is set, one for the lifetime. The
        // generator therefore advances by the same amount per try whatever the outcome.
        for (uint32_t t = 0; t < s.tries; ++t) {
            int32_t const a = plain_step(*seed);
            int32_t const b = plain_step(a);
            *seed = b;
            int32_t const kind = plain_choose(s, *seed, true);
            int32_t const c = plain_step(*seed);
            *seed = c;
            // The lifetime is summed in unsigned arithmetic, so a negative min_life is added as
            // its two's-complement value and wraps.
            uint32_t const life = static_cast<uint32_t>(c) % span + static_cast<uint32_t>(s.min_life);
            // a gives x and b gives y, each reduced modulo range and shifted by offset.
            int64_t const x = static_cast<uint32_t>(a) % range + offset;
            int64_t const y = static_cast<uint32_t>(b) % range + offset;
            // A prize is placed only when a kind was chosen, the list is below its cap, and the
            // tile is on the map and empty. The cap is factor * players / 1000 in 64 bits: 3000
            // with 20 players allows 60. The count is checked before each push, so a generation
            // can fill the list exactly up to the cap.
            if (kind != 0 && static_cast<int64_t>(prizes.size()) < s.factor * players / 1000 && x < 1024 && y < 1024
                && map.grid.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == 0)
                prizes.push_back({ life, kind, static_cast<uint16_t>(x), static_cast<uint16_t>(y) });
        }
        // The counter restarts only after a generation; the early returns above leave it counting.
        ticks = 0;
    }
};

// Builds arena settings from plain_settings() with the plain values written in, each narrowed to
// the width its slot stores: 16 bits for most, one byte for tries and for each weight.
arena_settings::ArenaSettings settings_of(PlainSettings const& s)
{
    auto builder
        = plain_settings()
              .i16(arena_settings::record_offset::PRIZE_GENERATION_1292, static_cast<int16_t>(s.factor))
              .i16(arena_settings::record_offset::PRIZE_GENERATION_1294, static_cast<int16_t>(s.delay))
              .i16(arena_settings::record_offset::PRIZE_GENERATION_1296, static_cast<int16_t>(s.base_area))
              .i16(arena_settings::record_offset::PRIZE_GENERATION_1298, static_cast<int16_t>(s.area_per_player))
              .i16(arena_settings::record_offset::PRIZE_GENERATION_1300, static_cast<int16_t>(s.max_life))
              .i16(arena_settings::record_offset::PRIZE_GENERATION_1302, static_cast<int16_t>(s.min_life))
              .i16(arena_settings::record_offset::PRIZE_CHOICE_1304, static_cast<int16_t>(s.negative_factor))
              .u8(arena_settings::record_offset::PRIZE_BYTE_1381, static_cast<uint8_t>(s.tries));
    // Kind k's weight goes to PRIZE_WEIGHTS + k - 1, the same layout weights_of uses for its
    // vector.
    for (std::size_t kind = 0; kind < s.weights.size(); ++kind)
        builder.u8(PRIZE_WEIGHTS + kind, static_cast<uint8_t>(s.weights[kind]));
    return builder.build();
}

// Spectators count toward the generation but pick nothing up.
player::PlayerTable spectators(std::size_t count)
{
    // Each player gets its index as id and the spectator ship, at the centre of tile (512, 512).
    // Only the table's size feeds generation.
    player::PlayerTable table;
    for (std::size_t i = 0; i < count; ++i)
        (void)table.add_player(
            ship_at(static_cast<player::PlayerId>(i), arena_settings::SPECTATOR_SHIP, 0, tile_centre(512, 512)));
    return table;
}

std::vector<uint32_t> weights_of(std::initializer_list<std::pair<int, uint32_t>> kinds)
{
    // 28 zero weights, one per kind, with kind k's weight at index k - 1; weights_of({}) leaves
    // all of them zero.
    std::vector<uint32_t> weights(28, 0);
    for (auto const& [kind, weight] : kinds)
        weights[static_cast<std::size_t>(kind - 1)] = weight;
    return weights;
}

// Runs update_prizes on a state and on a copy of it, and PlainPrizes beside them, for 3000 ticks.
// After every tick the prize list, in order, and the generator value must match.
TEST(PrizeGeneration, MatchesThePlainGeneratorTickByTick)
{
    struct Case {
        char const* name;
        PlainSettings settings;
        std::size_t players;
        uint32_t seed;
    };
    // Busy: cap 3000 * 20 / 1000 = 60, area 100 + 20 * 8 = 260. Small area: base 10 with 3 players
    // gives range 8 around the centre; max_life 50 below min_life 60 makes every lifetime 60; a
    // negative factor of 0 never negates. The second seed has its top bit set, so it is negative
    // as int32_t.
    Case const cases[] = {
        { "busy arena",
            { weights_of({ { 1, 10 }, { 8, 40 }, { 13, 5 }, { 19, 25 }, { 28, 3 } }), 3000, 7, 100, 8, 900, 300, 4, 5 },
            20, 0x1234'5678 },
        { "small area, negative seed", { weights_of({ { 2, 1 }, { 25, 1 } }), 1000, 1, 10, 0, 50, 60, 0, 2 }, 3,
            0x8765'4321 },
        // Lifetimes from -32768 to 32767: the span is 65536, which 16 bits cannot hold.
        { "widest lifetime span", { weights_of({ { 4, 1 } }), 1000, 3, 300, 0, 32767, -32768, 1, 3 }, 50, 99 },
    };
    // The filled block and the wall on centre tile 511 give the generator tiles it must skip, so
    // the empty-tile check is exercised.
    map::Map map = map::new_map("prizes");
    fill(map, 400, 400, 600, 450, 1);
    map.grid.set(511, 511, 1);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const settings = settings_of(c.settings);
        auto players = spectators(c.players);
        PrizeState state;
        // The second argument is the tick the seed was drawn at; every update here also passes
        // tick 0, so no draws are owed.
        set_prize_seed(state, c.seed, 0);
        // The twin copies the state right after seeding and stands for a second client given the
        // same seed.
        PrizeState twin = state;
        PlainPrizes plain;
        plain.seed = static_cast<int32_t>(c.seed);
        test::RecordingPacketSink sink;
        auto messages = timed_messages_default();
        NoOwnShipWarp warp;
        std::size_t placed = 0;
        for (int tick = 0; tick < 3000; ++tick) {
            update_prizes(state, players, settings, map, 0, sink, messages, nullptr, warp);
            update_prizes(twin, players, settings, map, 0, sink, messages, nullptr, warp);
            plain.tick(c.settings, static_cast<int64_t>(c.players), map);
            ASSERT_EQ(state.prizes, plain.prizes) << "tick " << tick;
            // The generator is compared as unsigned, the form PrizeState keeps it in.
            ASSERT_EQ(state.seed, static_cast<uint32_t>(*plain.seed));
            placed = std::max(placed, state.prizes.size());
        }
        EXPECT_EQ(state, twin) << "two clients with the same seed see the same prizes";
        // Some tick must have had prizes lying about, so the comparisons were not only of empty
        // lists.
        EXPECT_GT(placed, 0u);
        // All players are spectators and no own ship is passed, so no pickup is ever sent.
        EXPECT_TRUE(sink.reliable().empty());
    }
}

TEST(PrizeGeneration, ANewSeedStartsThePrizesOverWhateverLayBefore)
{
    // One client has played a while on an earlier seed; the other has just come. From the same seed on, both place
    // the same prizes.
    auto const settings
        = settings_of({ weights_of({ { 3, 2 }, { 8, 5 }, { 21, 1 } }), 20000, 10, 60, 0, 900, 600, 0, 4 });
    auto players = spectators(4);
    map::Map map = map::new_map("prizes");
    fill(map, 500, 500, 505, 530, 1);
    test::RecordingPacketSink sink;
    auto messages = timed_messages_default();
    NoOwnShipWarp warp;
    PrizeState early;
    set_prize_seed(early, 0x0F0F'0F0F, 0);
    for (int tick = 0; tick < 400; ++tick)
        update_prizes(early, players, settings, map, 0, sink, messages, nullptr, warp);
    // Confirms the first seed really laid prizes, so the clearing below is put to the test.
    ASSERT_FALSE(early.prizes.empty());
    PrizeState late;

    // Seeding again must drop the old prizes and reset everything the whole-state comparison
    // covers, the generator and the tick counter included. Otherwise the two states would differ
    // from the first tick.
    set_prize_seed(early, 0x2222'4444, 0);
    set_prize_seed(late, 0x2222'4444, 0);
    EXPECT_TRUE(early.prizes.empty());
    for (int tick = 0; tick < 1200; ++tick) {
        update_prizes(early, players, settings, map, 0, sink, messages, nullptr, warp);
        update_prizes(late, players, settings, map, 0, sink, messages, nullptr, warp);
        ASSERT_EQ(early, late) << "tick " << tick;
    }
    EXPECT_FALSE(late.prizes.empty());
}

// --- The draws a seed owes ---

// A busy arena: up to 4 prizes per player (the cap binds), an area that grows by 6 tiles a player, 5 tries every 7
// ticks, lifetimes of 150 to 400 ticks.
PlainSettings const BUSY { weights_of({ { 1, 3 }, { 8, 5 }, { 13, 2 }, { 21, 1 } }), 4000, 7, 40, 6, 400, 150, 9, 5 };
// Just below the 31-bit wrap, so that the owed ticks run across it.
constexpr uint32_t DRAWN_AT = base::TICK_MASK - 100;
// The seed both clients in each catch-up case are given.
constexpr uint32_t SEED = 0x5EED'0042;

// Updates `state` once for each tick from `from` up to, not including, `to`.
void update_ticks(PrizeState& state, player::PlayerTable& players, arena_settings::ArenaSettings const& settings,
    map::Map const& map, uint32_t from, uint32_t to)
{
    // A fresh sink, message list and warp for each call: whatever update_prizes sends or shows
    // here is dropped.
    test::RecordingPacketSink sink;
    auto messages = timed_messages_default();
    NoOwnShipWarp warp;
    // tick_add steps across the 31-bit wrap, so `to` has to be reachable from `from` that way;
    // when they are equal no update runs.
    for (uint32_t tick = from; tick != to; tick = base::tick_add(tick, 1))
        update_prizes(state, players, settings, map, tick, sink, messages, nullptr, warp);
}

map::Map catch_up_map()
{
    map::Map map = map::new_map("prizes");
    // A wall three tiles wide, x 505 to 507 and y 490 to 530, inside the busy arena's area, whose
    // tiles generation must skip.
    fill(map, 505, 490, 507, 530, 1);
    return map;
}

TEST(PrizeCatchUp, ASeedDrawnEarlierLaysWhatTheClientsHoldingItSinceLay)
{
    // The zone drew the seed at DRAWN_AT and gave it to a client there since; another comes `owed` ticks later and
    // is given the same seed with that time. From its first update on, both hold the same prizes, in the same
    // order, with the same lifetimes and the same generator state.
    struct Case {
        char const* name;
        uint32_t owed;
    };
    Case const cases[] = {
        { "drawn this tick", 0 },
        { "a tick ago", 1 },
        { "just before the first generation", 6 },
        { "at the first generation", 7 },
        { "prizes still lying", 200 },
        { "the first prizes gone again", 1000 },
        { "most of a minute", 5000 },
    };
    auto const settings = settings_of(BUSY);
    map::Map const map = catch_up_map();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto players = spectators(6);
        // now lies `owed` ticks after DRAWN_AT; since DRAWN_AT is 100 below the mask, the larger
        // counts wrap past zero.
        uint32_t const now = base::tick_add(DRAWN_AT, static_cast<int32_t>(c.owed));
        PrizeState holder;
        set_prize_seed(holder, SEED, DRAWN_AT);
        // The holder updates every tick from the draw; with owed 0 the range is empty.
        update_ticks(holder, players, settings, map, DRAWN_AT, now);
        PrizeState joiner;
        // The joiner gets the same seed and draw tick but no updates before now, so its first
        // update has to make all the owed draws itself.
        set_prize_seed(joiner, SEED, DRAWN_AT);
        for (uint32_t tick = now; tick != base::tick_add(now, 300); tick = base::tick_add(tick, 1)) {
            update_ticks(holder, players, settings, map, tick, base::tick_add(tick, 1));
            update_ticks(joiner, players, settings, map, tick, base::tick_add(tick, 1));
            // Whole states are compared, the tick counter included, not only the prize lists.
            ASSERT_EQ(joiner, holder) << "tick " << tick;
        }
        // With 200 or more ticks owed, prizes must be lying about, so a catch-up that dropped them
        // would show.
        if (c.owed >= 200) {
            EXPECT_FALSE(joiner.prizes.empty());
        }
    }
}

TEST(PrizeCatchUp, BeforeAClientCameTheOthersCountedOnePlayerFewer)
{
    // Five players hold the seed; a sixth comes at ARRIVAL and gets the seed later. The arena's area and its cap
    // grow with the players, so the draws before its arrival have to be made for five.
    constexpr uint32_t ARRIVAL = base::tick_add(DRAWN_AT, 400);
    auto const settings = settings_of(BUSY);
    map::Map const map = catch_up_map();
    struct Case {
        char const* name;
        uint32_t drawn_at;
        uint32_t given_at;
    };
    // In the first case the seed comes before the arrival, so the draws from DRAWN_AT to ARRIVAL
    // count five players and the later ones six. In the other two, every owed draw counts six.
    Case const cases[] = {
        { "drawn before it came", DRAWN_AT, base::tick_add(ARRIVAL, 3) },
        { "drawn the tick it came", ARRIVAL, base::tick_add(ARRIVAL, 50) },
        { "drawn after it came", base::tick_add(ARRIVAL, 20), base::tick_add(ARRIVAL, 90) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto players = spectators(5);
        PrizeState holder;
        set_prize_seed(holder, SEED, c.drawn_at);
        // True when the arrival comes after the draw; only then are there five-player ticks to
        // run.
        if (base::tick_after(ARRIVAL, c.drawn_at))
            update_ticks(holder, players, settings, map, c.drawn_at, ARRIVAL);
        (void)players.add_player(ship_at(5, arena_settings::SPECTATOR_SHIP, 0, tile_centre(512, 512)));
        // The holder then runs with six from the later of ARRIVAL and the draw, up to the tick the
        // joiner is given the seed.
        update_ticks(
            holder, players, settings, map, base::tick_after(ARRIVAL, c.drawn_at) ? ARRIVAL : c.drawn_at, c.given_at);

        PrizeState joiner;
        // The joiner records its arrival before the seed comes; that is how update_prizes knows
        // from when the smaller count applies.
        enter_arena(joiner, ARRIVAL);
        set_prize_seed(joiner, SEED, c.drawn_at);
        for (uint32_t tick = c.given_at; tick != base::tick_add(c.given_at, 100); tick = base::tick_add(tick, 1)) {
            update_ticks(holder, players, settings, map, tick, base::tick_add(tick, 1));
            update_ticks(joiner, players, settings, map, tick, base::tick_add(tick, 1));
            // Only the prizes and the generator are compared, not the whole states.
            ASSERT_EQ(joiner.prizes, holder.prizes) << "tick " << tick;
            ASSERT_EQ(joiner.seed, holder.seed);
        }
    }
}

TEST(PrizeCatchUp, AZoneTimeInTheFutureOrBeyondWhatCanBeCaughtUpCountsFromNow)
{
    // A hostile arena: a cap of some 8000 prizes, 255 tries on every tick.
    PlainSettings const hostile { weights_of({ { 8, 1 } }), 32767, 1, 1000, 0, 30000, 20000, 0, 255 };
    // Far from the 31-bit wrap, so the plain `tick + 1` below cannot wrap.
    constexpr uint32_t NOW = 1'000'000;
    // catch_up_limit returns the most ticks a seed may be owed and still be caught up, for the
    // given settings and player count; the third argument is 0 throughout.
    auto const busy_limit = catch_up_limit(settings_of(BUSY), 6, 0);
    auto const hostile_limit = catch_up_limit(settings_of(hostile), 250, 0);
    EXPECT_GE(busy_limit, 6000u) << "a busy arena catches up a minute";
    // The hostile cap is 32767 * 250 / 1000 = 8191 prizes with 255 tries every tick, so its limit
    // must come out far shorter than the busy arena's.
    EXPECT_LT(hostile_limit, 600u);
    struct Case {
        char const* name;
        PlainSettings settings;
        std::size_t players;
        uint32_t drawn_at;
        bool warned;
    };
    // Cases marked false lie ahead of NOW; those marked true lie further back than the limit
    // allows. Either way the given state must match one seeded at NOW.
    Case const cases[] = {
        { "a tick ahead", BUSY, 6, NOW + 1, false },
        { "an hour ahead", BUSY, 6, NOW + 360'000, false },
        { "the furthest back 31 bits tell, read as ahead", BUSY, 6, NOW - 0x4000'0000u, false },
        { "beyond the limit", BUSY, 6, NOW - busy_limit - 1, true },
        { "a day back", BUSY, 6, NOW - 8'640'000, true },
        { "a minute back in a hostile arena", hostile, 250, NOW - 6000, true },
    };
    map::Map const map = catch_up_map();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const settings = settings_of(c.settings);
        auto players = spectators(c.players);
        test::LogCapture log;
        PrizeState given;
        set_prize_seed(given, SEED, c.drawn_at);
        PrizeState from_now;
        set_prize_seed(from_now, SEED, NOW);
        // Both states first update at NOW; fifty identical ticks show that the seed's draw tick
        // was replaced by NOW.
        for (uint32_t tick = NOW; tick < NOW + 50; ++tick) {
            update_ticks(given, players, settings, map, tick, tick + 1);
            update_ticks(from_now, players, settings, map, tick, tick + 1);
            ASSERT_EQ(given, from_now) << "tick " << tick;
        }
        // Only a seed too far back is logged; one ahead of now is taken from now without a
        // warning.
        EXPECT_EQ(log.contains("counted from now"), c.warned);
    }

    // At the limit itself the draws are made. A crowded arena's cap (3932 prizes for 120 players) keeps it short.
    PlainSettings crowded = BUSY;
    // Factor 32767 with 120 players gives a cap of 32767 * 120 / 1000 = 3932, which keeps the
    // limit under 2000 ticks and the holder's run short.
    crowded.factor = 32767;
    auto const settings = settings_of(crowded);
    auto players = spectators(120);
    uint32_t const limit = catch_up_limit(settings, 120, 0);
    ASSERT_LT(limit, 2000u);
    uint32_t const drawn_at = NOW - limit;
    PrizeState holder;
    set_prize_seed(holder, SEED, drawn_at);
    // The holder draws on every tick from drawn_at through NOW inclusive. The joiner's single
    // update at NOW has to catch up exactly `limit` ticks to match it.
    update_ticks(holder, players, settings, map, drawn_at, NOW + 1);
    PrizeState joiner;
    set_prize_seed(joiner, SEED, drawn_at);
    update_ticks(joiner, players, settings, map, NOW, NOW + 1);
    EXPECT_EQ(joiner, holder);
}

// --- Coming back under the seed left ---

TEST(PrizeMemory, APilotBackUnderTheSeedItLeftLaysThePrizesOfThoseWhoStayed)
{
    // The others hold the seed from DRAWN_AT and count six players while the pilot is there, five while it is away
    // (the one that comes back, `back_count`, may come with another). The pilot comes at `came`, has the seed from
    // its first update at `first_given`, draws up to the tick before `left`, comes back at `back` and is handed the
    // seed again at `given`. Ticks count from DRAWN_AT; generations fall on ticks 6, 13, 20 and so on.
    struct Case {
        char const* name;
        int32_t came;
        int32_t first_given;
        int32_t left;
        int32_t back;
        int32_t given;
        std::size_t back_count;
    };
    // All times are ticks from DRAWN_AT. In "leaving after and coming back on a generation", 287
    // is the tick after the generation at 286 (6 + 7 * 40), and 426 (6 + 7 * 60) is itself a
    // generation.
    Case const cases[] = {
        { "there before the seed, away across generations", -50, 0, 300, 450, 453, 6 },
        { "came after the seed, away across generations", 100, 104, 300, 450, 453, 6 },
        { "away for one tick", -50, 0, 300, 301, 301, 6 },
        { "gone before the first generation", -50, 0, 3, 200, 210, 6 },
        { "leaving after and coming back on a generation", -50, 0, 287, 426, 426, 6 },
        { "the seed handed on long after it came back", 100, 104, 300, 320, 500, 6 },
        { "back with another, who counted from then on", 100, 104, 300, 450, 453, 7 },
        { "away most of a minute", -50, 0, 100, 5100, 5102, 6 },
    };
    auto const settings = settings_of(BUSY);
    map::Map const map = catch_up_map();
    // at(n) is n ticks after DRAWN_AT, wrapping in 31 bits; a negative n lies before the draw.
    auto const at = [](int32_t ticks) { return base::tick_add(DRAWN_AT, ticks); };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto five = spectators(5);
        auto six = spectators(6);
        auto back_players = spectators(c.back_count);
        PrizeState holder;
        set_prize_seed(holder, SEED, DRAWN_AT);
        // The holder counts five until the pilot comes, or from the draw if it came earlier. It
        // counts six while the pilot is there, five while it is away, and back_count from its
        // return until the seed is handed again.
        update_ticks(holder, five, settings, map, at(0), at(std::max(c.came, 0)));
        update_ticks(holder, six, settings, map, at(std::max(c.came, 0)), at(c.left));
        update_ticks(holder, five, settings, map, at(c.left), at(c.back));
        update_ticks(holder, back_players, settings, map, at(c.back), at(c.given));

        // memory carries the pilot's state from leave to the next seed_given for the same seed.
        PrizeMemory memory;
        PrizeState pilot;
        // enter_arena records the arrival, so draws before it are made for five.
        enter_arena(pilot, at(c.came));
        memory.seed_given(pilot, { SEED, DRAWN_AT });
        // The pilot draws only from first_given; the ticks between the draw and first_given are
        // owed and have to be caught up on its first update.
        update_ticks(pilot, six, settings, map, at(c.first_given), at(c.left));
        memory.leave(pilot, six.size());
        enter_arena(pilot, at(c.back));
        // The same seed and draw tick as before, so memory can restore the state left and make the
        // draws of the time away for five players.
        memory.seed_given(pilot, { SEED, DRAWN_AT });
        for (int32_t tick = c.given; tick < c.given + 200; ++tick) {
            update_ticks(holder, back_players, settings, map, at(tick), at(tick + 1));
            update_ticks(pilot, back_players, settings, map, at(tick), at(tick + 1));
            ASSERT_EQ(pilot.prizes, holder.prizes) << "tick " << tick;
            ASSERT_EQ(pilot.seed, holder.seed);
            // The counter toward the next generation must match too, or the next generation would
            // fall on another tick.
            ASSERT_EQ(pilot.ticks_since_generation, holder.ticks_since_generation);
        }
        EXPECT_FALSE(pilot.prizes.empty());
    }
}

TEST(PrizeMemory, KeepsTheLastSeedOfAFewArenasEachOnceAndNoneTooLarge)
{
    // A state as an arena left it: `count` prizes lying about, drawn from its seed up to tick 100.
    auto const drawn = [](std::size_t count) {
        // Seed 77, drawn through tick 100, `count` identical records of lifetime 500, kind 1, on
        // tile (510, 510).
        PrizeState state;
        state.seed = 77;
        state.drawn_through = 100;
        state.prizes.assign(count, PrizeRecord { 500, 1, 510, 510 });
        return state;
    };
    // Whether an arena's prizes come back when the zone hands this seed: the prizes start over from the seed
    // otherwise, with none lying about.
    auto const resumed = [](PrizeMemory& memory, SeedDraw seed) {
        // A fresh state, so any prize in it after seed_given came from memory.
        PrizeState state;
        memory.seed_given(state, seed);
        return !state.prizes.empty();
    };
    // Entering under `seed` and then leaving with `state` and six players is what makes memory
    // keep `state` under that seed.
    auto const left = [&](PrizeMemory& memory, SeedDraw seed, PrizeState const& state) {
        PrizeState entered;
        memory.seed_given(entered, seed);
        memory.leave(state, 6);
    };

    {
        SCOPED_TRACE("five arenas left one after another: the first is forgotten");
        PrizeMemory memory;
        for (uint32_t arena = 0; arena < 5; ++arena)
            left(memory, { arena, 40 }, drawn(3));
        // After five leaves the oldest entry is gone while the four later ones remain.
        EXPECT_FALSE(resumed(memory, { 0, 40 }));
        for (uint32_t arena = 1; arena < 5; ++arena)
            EXPECT_TRUE(resumed(memory, { arena, 40 })) << arena;
    }
    {
        SCOPED_TRACE("only the same value drawn at the same tick, and only once");
        PrizeMemory memory;
        left(memory, { 9, 40 }, drawn(3));
        // A different draw tick or a different value both miss.
        EXPECT_FALSE(resumed(memory, { 9, 41 }));
        EXPECT_FALSE(resumed(memory, { 10, 40 }));
        // 40 + 2^31 reduces to 40 in 31-bit ticks, so it matches, and the match uses up the entry.
        EXPECT_TRUE(resumed(memory, { 9, 40 + (1u << 31) })) << "ticks count in 31 bits";
        // The entry was taken by the resume above, so the same seed now finds nothing.
        EXPECT_FALSE(resumed(memory, { 9, 40 }));
    }
    {
        SCOPED_TRACE("left twice: the arena as it was when it was left first");
        PrizeMemory memory;
        left(memory, { 9, 40 }, drawn(3));
        // A second leave without a new seed_given keeps the first: three prizes come back, not
        // five.
        memory.leave(drawn(5), 6);
        PrizeState state;
        memory.seed_given(state, { 9, 40 });
        EXPECT_EQ(state.prizes.size(), 3u);
    }
    {
        SCOPED_TRACE("nothing drawn yet, or draws still owed");
        PrizeMemory memory;
        // A default state has drawn nothing and is not kept.
        left(memory, { 9, 40 }, PrizeState {});
        auto owing = drawn(3);
        // A state that still owes draws since tick 40 is not kept either.
        owing.draws_owed_since = 40;
        left(memory, { 10, 40 }, owing);
        EXPECT_FALSE(resumed(memory, { 9, 40 }));
        EXPECT_FALSE(resumed(memory, { 10, 40 }));
    }
    {
        SCOPED_TRACE("an arena with more prizes than any arena holds");
        PrizeMemory memory;
        // MAX_PRIZES prizes is the most that is kept; one more and the state is dropped.
        left(memory, { 9, 40 }, drawn(PrizeMemory::MAX_PRIZES + 1));
        left(memory, { 10, 40 }, drawn(PrizeMemory::MAX_PRIZES));
        EXPECT_FALSE(resumed(memory, { 9, 40 }));
        EXPECT_TRUE(resumed(memory, { 10, 40 }));
    }
}

TEST(PrizeMemory, LeavesWithTheArenaAtTheZonesLastWordUnderTheSeedInForce)
{
    // An arena's state drawn from its seed: `count` prizes lying about.
    auto const drawn = [](std::size_t count) {
        PrizeState state;
        state.seed = 77;
        state.drawn_through = 100;
        state.prizes.assign(count, PrizeRecord { 500, 1, 510, 510 });
        return state;
    };
    struct Case {
        char const* name;
        /// The prizes lying at the zone's last word (none: no word kept).
        std::optional<std::size_t> at_word;
        /// The zone gave the seed again after the word.
        bool seed_again;
        /// The arena is left by `leave`, which takes it as it is, rather than by `leave_at_last_word`.
        bool plain_leave;
        std::size_t kept;
        // players_before_arrival comes back one below the count passed: 6 at the word gives 5, 7
        // at the leave gives 6.
        uint32_t players_before;
    };
    Case const cases[] = {
        { "the arena as the last word left it, with its players", 3, false, false, 3, 5 },
        { "no word kept: the arena as it is", std::nullopt, false, false, 4, 6 },
        { "a word before the seed was given again counts for nothing", 3, true, false, 4, 6 },
        { "a word with more prizes than an arena holds is not kept", PrizeMemory::MAX_PRIZES + 1, false, false, 4, 6 },
        { "a plain leave takes the arena as it is", 3, false, true, 4, 6 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PrizeMemory memory;
        PrizeState entered;
        // The seed in force before any word.
        memory.seed_given(entered, { 9, 40 });
        if (c.at_word)
            memory.last_word(drawn(*c.at_word), 6);
        if (c.seed_again)
            memory.seed_given(entered, { 9, 40 });
        if (c.plain_leave)
            memory.leave(drawn(4), 7);
        else
            memory.leave_at_last_word(drawn(4), 7);
        PrizeState back;
        memory.seed_given(back, { 9, 40 });
        EXPECT_EQ(back.prizes.size(), c.kept);
        EXPECT_EQ(back.players_before_arrival, c.players_before);
    }
}

TEST(PrizeGeneration, AreaOfTwoPlacesOnlyOnTheCentreTile)
{
    // Base area 2 and none per player: the area is raised to 3, giving range 1 and offset 511, so
    // every try lands on tile (511, 511). Cap 1000 * 5 / 1000 = 5, three tries, delay 1.
    PlainSettings const s { weights_of({ { 8, 1 } }), 1000, 1, 2, 0, 100, 100, 0, 3 };
    auto const settings = settings_of(s);
    auto players = spectators(5);
    map::Map map = map::new_map("prizes");
    test::RecordingPacketSink sink;
    auto messages = timed_messages_default();
    NoOwnShipWarp warp;
    PrizeState state;
    set_prize_seed(state, 7, 0);
    // With delay 1 the very first update generates.
    update_prizes(state, players, settings, map, 0, sink, messages, nullptr, warp);
    ASSERT_FALSE(state.prizes.empty());
    for (auto const& prize : state.prizes)
        EXPECT_EQ((IntVec2 { prize.tile_x, prize.tile_y }), (IntVec2 { 511, 511 }));
    // Walls the only tile the area allows, so no later try can place.
    map.grid.set(511, 511, 1);
    state.prizes.clear();
    for (int tick = 0; tick < 10; ++tick)
        update_prizes(state, players, settings, map, 0, sink, messages, nullptr, warp);
    EXPECT_TRUE(state.prizes.empty());
}

TEST(PrizeGeneration, NoWeightsNoPrizesAndNoDraws)
{
    auto const settings = settings_of({ weights_of({}), 1000, 1, 100, 0, 100, 100, 0, 5 });
    int32_t generator = 42;
    // With no weights the shared choice returns 0 and must not move the generator.
    EXPECT_EQ(choose_prize(settings, generator, true), 0);
    EXPECT_EQ(generator, 42);
    auto players = spectators(10);
    map::Map map = map::new_map("prizes");
    test::RecordingPacketSink sink;
    auto messages = timed_messages_default();
    NoOwnShipWarp warp;
    PrizeState state;
    set_prize_seed(state, 1, 0);
    for (int tick = 0; tick < 50; ++tick)
        update_prizes(state, players, settings, map, 0, sink, messages, nullptr, warp);
    EXPECT_TRUE(state.prizes.empty());
    PrizeState unseeded;
    update_prizes(unseeded, players, settings, map, 0, sink, messages, nullptr, warp);
    // Without a seed the tick counter stays at 0.
    EXPECT_EQ(unseeded.ticks_since_generation, 0u) << "nothing counts before the zone seeds it";
}

// Records the seed and player count of each warp and moves the own ship to the centre of tile (50,
// 50).
class RecordingWarp final : public OwnShipWarp {
public:
    void warp_own_ship(ShipStats&, player::Player& own, arena_settings::ArenaSettings const&, map::Map const&,
        uint32_t seed, std::size_t player_count) override
    {
        seeds.push_back(seed);
        counts.push_back(player_count);
        own.position = tile_centre(50, 50);
    }
    std::vector<uint32_t> seeds;
    std::vector<std::size_t> counts;
};

// One own ship at tile (100, 100), a second ship at (200, 200), a spectator at (300, 300), and
// five prizes; every update runs at tick 5000.
struct PickupWorld {
    PickupWorld()
        : settings(plain_settings().u32(4 + 124, (3u << 20) | (1u << 18)).build())
    {
        players = table_of(1, ship_at(1, 1, 0, tile_centre(100, 100)), ship_at(2, 1, 1, tile_centre(200, 200)),
            ship_at(3, arena_settings::SPECTATOR_SHIP, 1, tile_centre(300, 300)));
        // Ship 1 with one gun, so a guns prize shows as 2.
        own.ship = 1;
        own.guns = 1;
        // Kinds 8 and 7 lie near the own ship, kind 9 on the second ship's tile and kind 12 on the
        // spectator's. A kind-12 prize of lifetime 1 lies elsewhere and ages away on the first
        // update.
        state.prizes = { { 50, 8, 100, 100 }, { 50, 7, 101, 101 }, { 50, 9, 200, 200 }, { 50, 12, 300, 300 },
            { 1, 12, 400, 400 } };
    }
    // The tick 5000 passed here shows up in the pickup packets and as the warp's seed.
    void update(ShipStats* ship) { update_prizes(state, players, settings, map, 5000, sink, messages, ship, warp); }

    arena_settings::ArenaSettings settings;
    player::PlayerTable players;
    map::Map map { map::new_map("pickups") };
    PrizeState state;
    ShipStats own;
    test::RecordingPacketSink sink;
    TimedMessageList messages = timed_messages_default();
    RecordingWarp warp;
};

std::vector<uint8_t> bytes_of(net::packet::OutgoingPacket const& packet)
{
    // Copies the packet's bytes so built packets can be compared with what the sink recorded.
    return { packet.bytes().begin(), packet.bytes().end() };
}

TEST(UpdatePrizes, TheOwnShipsPickupIsGrantedAndReported)
{
    PickupWorld world;
    world.update(&world.own);
    // The own ship took the guns and the warp; ship 2 took the bombs without a grant; the spectator nothing; the
    // prize of lifetime 1 aged away.
    EXPECT_EQ(world.sink.reliable(),
        (std::vector { bytes_of(net::packet::build_prize_pickup(5000, 100, 100, 8)),
            bytes_of(net::packet::build_prize_pickup(5000, 101, 101, 7)) }));
    // One gun plus the kind-8 prize gives 2; bounty counts the two prizes the own ship took.
    EXPECT_EQ(world.own.guns, 2);
    EXPECT_EQ(world.own.bounty, 2);
    EXPECT_EQ(world.own.sound_events, (std::vector<uint8_t> { SOUND_PRIZE, SOUND_PRIZE }));
    // The warp prize calls the warp once, with the update's tick 5000 as seed and the table's
    // three players, spectator included.
    EXPECT_EQ(world.warp.seeds, std::vector<uint32_t> { 5000 });
    EXPECT_EQ(world.warp.counts, std::vector<std::size_t> { 3 });
    EXPECT_EQ(world.messages.slots[0].text, "Guns upgraded.");
    EXPECT_EQ(world.messages.slots[1].text, "Warp!");
    // Only the spectator's prize is left, its lifetime aged from 50 to 49.
    EXPECT_EQ(world.state.prizes, (std::vector<PrizeRecord> { { 49, 12, 300, 300 } }));
}

TEST(UpdatePrizes, PickupsWithoutAShipOrWithAFailingSend)
{
    PickupWorld without;
    without.update(nullptr);
    // Without own ship stats nothing is sent.
    EXPECT_TRUE(without.sink.reliable().empty());
    EXPECT_EQ(without.state.prizes.size(), 1u) << "taken all the same";

    PickupWorld failing;
    // Every send fails with a reliable overflow; the sink still records both attempts, and the
    // grant and removal go ahead all the same.
    failing.sink.fail_with(net::packet::SendError { net::packet::SendErrorKind::OverflowReliablePacket, {} });
    failing.update(&failing.own);
    EXPECT_EQ(failing.sink.reliable().size(), 2u);
    EXPECT_EQ(failing.own.bounty, 2);
    EXPECT_EQ(failing.state.prizes.size(), 1u);

    // A prize number the zone made up: logged, and the pickup still counts and is reported.
    PickupWorld odd;
    // Kind 40 lies outside 1 to 28; the pickup still sends one packet, raises bounty and removes
    // the prize.
    odd.state.prizes = { { 50, 40, 100, 100 } };
    odd.update(&odd.own);
    EXPECT_EQ(odd.sink.reliable().size(), 1u);
    EXPECT_EQ(odd.own.bounty, 1);
    EXPECT_TRUE(odd.state.prizes.empty());
}

TEST(Prizes, RemoveKeepsTheOrder)
{
    PrizeState state;
    state.prizes = { { 5, 1, 10, 10 }, { 5, 2, 11, 11 }, { 5, 3, 10, 10 }, { 5, 4, 12, 12 } };
    // Two prizes lie on tile (10, 10); one removal takes only the first and keeps the rest in
    // order, unlike the swap removal of ageing.
    remove_prize(state, 10, 10);
    // Removing at a tile with no prize changes nothing.
    remove_prize(state, 99, 99);
    EXPECT_EQ(state.prizes, (std::vector<PrizeRecord> { { 5, 2, 11, 11 }, { 5, 3, 10, 10 }, { 5, 4, 12, 12 } }));
}

// Ship 1: recharge 80 (max 120, +30), energy 1400 (max 2000, +200), stealth by prize, cloak from the start,
// no X-radar, antiwarp by prize, guns 1 to 3, bombs 1 to 2, shrapnel step 3 up to 6, repels up to 5, super time
// 1000, shields 700; engine shutdown 50 ticks; a multiprize gives 2.
arena_settings::ArenaSettings grant_settings(std::vector<uint32_t> const& weights = weights_of({ { 8, 1 } }))
{
    uint32_t const packed = 6u | (3u << 5) | (2u << 10) | (1u << 12) | (0u << 14) | (1u << 16) | (1u << 18) | (3u << 20)
        | (1u << 22) | (2u << 24);
    auto builder = plain_settings()
                       .ship_u32(1, arena_settings::ship_offset::SHIP_WORD_0, 1000)
                       .ship_u32(1, arena_settings::ship_offset::SHIELDS_TIME, 700)
                       .ship_u16(1, arena_settings::ship_offset::MAXIMUM_RECHARGE, 120)
                       .ship_u16(1, arena_settings::ship_offset::MAXIMUM_ENERGY, 2000)
                       .ship_u16(1, arena_settings::ship_offset::INITIAL_RECHARGE, 80)
                       .ship_u16(1, arena_settings::ship_offset::INITIAL_ENERGY, 1400)
                       .ship_u16(1, arena_settings::ship_offset::SHIP_WORD_66, 30)
                       .ship_u16(1, arena_settings::ship_offset::SHIP_WORD_68, 200)
                       .ship_u8(1, arena_settings::ship_offset::MAXIMUM_REPELS, 5)
                       .ship_u32(1, SHIP_PACKED_WORD, packed)
                       .i16(arena_settings::record_offset::ENGINE_SHUTDOWN_TIME, 50)
                       .i16(arena_settings::record_offset::PRIZE_GRANT_1316, 2);
    // The same weight layout as settings_of. By default only kind 8 is weighted, so random prizes
    // and multiprizes in the grant cases can only give guns.
    for (std::size_t kind = 0; kind < weights.size(); ++kind)
        builder.u8(PRIZE_WEIGHTS + kind, static_cast<uint8_t>(weights[kind]));
    return builder.build();
}

ShipStats grant_ship()
{
    // Stats hold energy in thousandths of the settings' units: the initial energy of 1400 is
    // checked as 1'400'000. Energy 500000 of 1500000, recharge 100 below its maximum of 120, guns
    // 2, bombs 1, shrapnel 4, repels 1.
    ShipStats stats;
    stats.ship = 1;
    stats.energy = 500'000;
    stats.maximum_energy = 1'500'000;
    stats.recharge = 100;
    stats.guns = 2;
    stats.bombs = 1;
    stats.shrapnel = 4;
    stats.repels = 1;
    return stats;
}

TEST(GrantPrize, EveryKindAndItsNotice)
{
    auto const settings = grant_settings();
    struct Case {
        char const* name;
        int32_t prize;
        bool damage;
        void (*prepare)(ShipStats&);
        int32_t result;
        char const* text;
        TextColour colour;
        bool (*check)(ShipStats const&);
    };
    auto const none = [](ShipStats&) {};
    // Worked values: recharge 100 + 30 passes 120 and is held at 120 (MAX). Maximum energy 1500 -
    // 200 falls below the initial 1400 and is held there (MIN). Shrapnel 4 + 3 is held at 6, and 4
    // - 3 gives 1. The severe shutdown is three times 50. X-radar, which ship 1 never has, becomes
    // 13 (full charge) or -13 (energy to 0), and -7 also becomes -13. The damage flag prefixes
    // "DAMAGE: " and turns the notice yellow.
    Case const cases[] = {
        { "guns up", 8, false, none, 8, "Guns upgraded.", TextColour::Green,
            [](ShipStats const& s) { return s.guns == 3; } },
        { "guns at the maximum", 8, false, [](ShipStats& s) { s.guns = 3; }, 8, "Guns upgraded. MAX", TextColour::Green,
            [](ShipStats const& s) { return s.guns == 3; } },
        { "guns down at the initial level", -8, true, [](ShipStats& s) { s.guns = 1; }, -8,
            "DAMAGE: Guns downgraded. MIN", TextColour::Yellow, [](ShipStats const& s) { return s.guns == 1; } },
        { "recharge past the maximum", 1, false, none, 1, "Charge rate increased. MAX", TextColour::Green,
            [](ShipStats const& s) { return s.recharge == 120; } },
        { "maximum energy below the initial", -2, false, none, -2, "Maximum energy level decreased. MIN",
            TextColour::Green, [](ShipStats const& s) { return s.maximum_energy == 1'400'000; } },
        { "X-radar the ship never has", 6, false, none, 13, "Full charge.", TextColour::Green,
            [](ShipStats const& s) { return s.energy == 1'500'000; } },
        { "X-radar taken, never had", -6, false, none, -13, "Energy depleted.", TextColour::Green,
            [](ShipStats const& s) { return s.energy == 0; } },
        { "stealth gained", 4, false, none, 4, "Stealth available. MAX", TextColour::Green,
            [](ShipStats const& s) { return s.owned == OWNED_STEALTH; } },
        { "stealth already owned", 4, false, [](ShipStats& s) { s.owned = OWNED_STEALTH; }, 4, "Stealth available.",
            TextColour::Green, [](ShipStats const& s) { return s.owned == OWNED_STEALTH; } },
        { "stealth lost", -4, false, [](ShipStats& s) { s.owned = OWNED_STEALTH; }, -4, "Stealth lost. MIN",
            TextColour::Green, [](ShipStats const& s) { return s.owned == 0; } },
        { "stealth lost, never had", -4, false, none, -4, "Stealth lost.", TextColour::Green,
            [](ShipStats const& s) { return s.owned == 0; } },
        { "warp", 7, false, none, 7, "Warp!", TextColour::Green,
            [](ShipStats const& s) { return s.energy == 500'000; } },
        { "negative warp", -7, false, none, -13, "Energy depleted.", TextColour::Green,
            [](ShipStats const& s) { return s.energy == 0; } },
        { "multifire", 15, false, none, 15, "MultiFire bullets. MAX", TextColour::Green,
            [](ShipStats const& s) { return s.owned == OWNED_MULTIFIRE; } },
        { "engines shut down", 14, false, none, 14, "Engines shut-down.", TextColour::Green,
            [](ShipStats const& s) { return s.engine_shutdown_timer == 50; } },
        { "engines shut down, severe", -14, false, none, -14, "Engines shut-down (severe).", TextColour::Green,
            [](ShipStats const& s) { return s.engine_shutdown_timer == 150; } },
        { "shields", 18, false, none, 18, "Temporary Shields.", TextColour::Green,
            [](ShipStats const& s) { return s.shields_timer == 700; } },
        { "super", 17, false, none, 17, "Temporary SuperPower!", TextColour::Green,
            [](ShipStats const& s) { return s.super_timer == static_cast<uint32_t>(plain_step(77)) * 100u % 1000u; } },
        { "negative super", -17, true, none, -17, "DAMAGE: ", TextColour::Yellow,
            [](ShipStats const& s) { return s.super_timer > 0; } },
        { "shrapnel past the maximum", 19, false, none, 19, "Shrapnel increased. MAX", TextColour::Green,
            [](ShipStats const& s) { return s.shrapnel == 6; } },
        { "shrapnel down", -19, false, none, -19, "Shrapnel reduced.", TextColour::Green,
            [](ShipStats const& s) { return s.shrapnel == 1; } },
        { "last repel lost", -21, false, none, -21, "Repeller lost. MIN", TextColour::Green,
            [](ShipStats const& s) { return s.repels == 0; } },
        { "repel gained", 21, false, none, 21, "Repeller increased.", TextColour::Green,
            [](ShipStats const& s) { return s.repels == 2; } },
        { "multiprize", 25, false, none, 25, "MultiPrize!", TextColour::Green,
            [](ShipStats const& s) { return s.guns == 3 && s.owned == 0; } },
        { "random prize", 0, false, none, 0, "", TextColour::Green, [](ShipStats const& s) { return s.guns == 3; } },
    };
    // Each case starts from the same ship and a fresh message list.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipStats stats = grant_ship();
        c.prepare(stats);
        auto messages = timed_messages_default();
        // 77 is the seed grant_prize draws from; the super case's timer is one generator step from
        // it, times 100, modulo the super time of 1000.
        auto const granted = grant_prize(settings, stats, 77, c.prize, &messages, c.damage);
        ASSERT_TRUE(granted);
        EXPECT_EQ(*granted, c.result);
        EXPECT_EQ(messages.slots[0].text, c.text);
        // A random prize (0) leaves the first slot with empty text and timer 0; every other notice
        // runs for TIMED_MESSAGE_TICKS.
        EXPECT_EQ(messages.slots[0].timer, c.prize == 0 ? 0u : TIMED_MESSAGE_TICKS);
        if (c.prize != 0) {
            EXPECT_EQ(messages.slots[0].colour, c.colour);
        }
        EXPECT_TRUE(c.check(stats));
    }
}

TEST(GrantPrize, RefusedPrizesChangeNothing)
{
    auto const settings = grant_settings();
    struct Case {
        char const* name;
        int32_t prize;
        uint8_t ship;
        PrizeError error;
    };
    // Kinds beyond plus or minus 28 are refused, including INT32_MIN, whose negation does not fit
    // in int32_t; so is a spectator ship.
    Case const cases[] = {
        { "prize 29", 29, 1, PrizeError::InvalidPrizeId },
        { "prize -29", -29, 1, PrizeError::InvalidPrizeId },
        { "the most negative number", INT32_MIN, 1, PrizeError::InvalidPrizeId },
        { "a spectator", 8, arena_settings::SPECTATOR_SHIP, PrizeError::InvalidShip },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipStats stats = grant_ship();
        stats.ship = c.ship;
        auto messages = timed_messages_default();
        // A refusal returns the error and leaves the stats and the message list exactly as they
        // were.
        auto const granted = grant_prize(settings, stats, 1, c.prize, &messages, false);
        ASSERT_FALSE(granted);
        EXPECT_EQ(granted.error(), c.error);
        EXPECT_EQ(stats.guns, 2);
        EXPECT_EQ(stats.energy, 500'000u);
        EXPECT_EQ(messages, timed_messages_default());
    }
    EXPECT_EQ(to_string(PrizeError::InvalidPrizeId), "invalid prize id");
    EXPECT_EQ(to_string(PrizeError::InvalidShip), "invalid ship for prizing");
}

TEST(GrantPrize, InitialPrizes)
{
    // Weights for guns (8), warp (7) and bricks (26).
    auto const settings = grant_settings(weights_of({ { 8, 1 }, { 7, 5 }, { 26, 5 } }));
    ShipStats none = grant_ship();
    none.guns = 1;
    grant_initial_prizes(settings, none, 3, 0);
    EXPECT_EQ(none.guns, 1) << "a count of 0 grants nothing";
    ShipStats two = none;
    // Two grants, both guns because warps and bricks are passed over, raise guns from 1 to 3, the
    // ship's maximum.
    grant_initial_prizes(settings, two, 3, 2);
    EXPECT_EQ(two.guns, 3) << "warps and bricks are skipped";
    EXPECT_EQ(two.bricks, 0);
    ShipStats only_skipped = none;
    // With only bricks weighted nothing can be granted, and the stats stay as they were.
    grant_initial_prizes(grant_settings(weights_of({ { 26, 5 } })), only_skipped, 3, 2);
    EXPECT_EQ(only_skipped.guns, 1);
    EXPECT_EQ(only_skipped.bricks, 0);
}

}
}
