/*
 * Tests the player module: a tick window that marks a position as recent or silent, and the
 * PlayerTable that keeps records in dense slots with a map from PlayerId to slot. It also tests
 * the decisions built on the table for turrets, attaching, stealth visibility and the local
 * frequency. Copies of the table share the id map and the records, which are stored in chunks of
 * PLAYER_CHUNK_RECORDS. A write to a table copies only what it touches, which an allocation
 * counter measures. Removal moves the last record into the freed slot. Turret links live on both
 * sides, in the rider's attached_to and in the host's turrets list, and the tests check both.
 */
#include "player/player.h"

#include "base/game_time.h"
#include "support/allocation_counter.h"
#include "support/arena_settings_builder.h"
#include "support/log_capture.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quellix::player {
namespace {

// Builds a record with the new_player argument order shown at the NewRecord test: the name comes
// from the id, squad "squad", 10 award points, 20 kill points and no crown. Callers pass only the
// id, frequency and ship.
Player make(PlayerId id, uint16_t frequency = 0, uint8_t ship = 1)
{
    return new_player(id, "pilot " + std::to_string(id), "squad", ship, frequency, 10, 20, false);
}

// A failed ASSERT in a helper returns only from the helper, so the test is marked failed but the
// caller keeps running.
void add(PlayerTable& table, Player record) { ASSERT_TRUE(table.add_player(std::move(record)).has_value()); }

TEST(PlayerUpdates, APositionIsRecentWithinTheWindowOnEitherSideAndSilentOnlyPastIt)
{
    struct Case {
        char const* name;
        uint32_t tick;
        uint32_t last_update;
        bool recent;
        bool silent;
    };
    // The window is 200 ticks: 1199 against 1000 is still recent and 1200 is past it. A stamp up
    // to 199 ticks ahead also counts as recent. A stamp further ahead is neither recent nor
    // silent, because silence applies only to stamps behind. Across the wrap, from TICK_MASK - 193
    // it is 194 steps to tick 0 and 5 more to tick 5, 199 in all.
    Case const cases[] = {
        { "same tick", 1000, 1000, true, false },
        { "window's last tick", 1199, 1000, true, false },
        { "one past the window", 1200, 1000, false, true },
        { "stamped the window ahead", 1000, 1199, true, false },
        { "stamped past the window ahead", 1000, 1200, false, false },
        { "window's last tick across the wrap", 5, base::TICK_MASK - 193, true, false },
        { "one past the window across the wrap", 6, base::TICK_MASK - 193, false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updated_recently(c.tick, c.last_update), c.recent);
        EXPECT_EQ(silent_past_window(c.tick, c.last_update), c.silent);
    }
}

TEST(PlayerTable, NewRecordAndEmptyTable)
{
    // An empty table has no own id, so player() returns nullptr, and lookups of 0 or NO_PLAYER
    // return nullptr too.
    PlayerTable const table;
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.own_id(), NO_PLAYER);
    EXPECT_EQ(table.player(), nullptr);
    EXPECT_EQ(table.find_player(0), nullptr);
    EXPECT_EQ(table.find_player(NO_PLAYER), nullptr);

    // Arguments in order: id, name, squad, ship, frequency, award points, kill points and crown.
    // The record starts unattached, with position_valid 0 and bot false.
    Player const record = new_player(7, "Name", "Squad", 3, 2, 100, 200, true);
    EXPECT_EQ(record.id, 7);
    EXPECT_EQ(record.name, "Name");
    EXPECT_EQ(record.ship, 3);
    EXPECT_EQ(record.frequency, 2);
    EXPECT_EQ(record.award_points, 100u);
    EXPECT_EQ(record.kill_points, 200u);
    EXPECT_TRUE(record.crown);
    EXPECT_EQ(record.attached_to, NO_PLAYER);
    EXPECT_EQ(record.position_valid, 0u);
    EXPECT_FALSE(record.bot);
}

TEST(PlayerTable, RemovingFromTheMiddleMovesTheLastRecordIntoItsSlot)
{
    PlayerTable table;
    add(table, make(10));
    add(table, make(20));
    add(table, make(30));

    // Removing id 20 from slot 1 moves id 30 from slot 2 into it. The id map must now send 30 to
    // slot 1 and no longer know 20.
    auto const removed = table.remove_player(20);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->id, 20);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.slot_of(30), 1u);
    EXPECT_EQ(table.records()[1].id, 30);
    ASSERT_NE(table.find_player(10), nullptr);
    EXPECT_EQ(table.find_player(10)->id, 10);
    ASSERT_NE(table.find_player(30), nullptr);
    EXPECT_EQ(table.find_player(30)->id, 30);
    EXPECT_EQ(table.find_player(20), nullptr);
    EXPECT_FALSE(table.remove_player(20).has_value());

    // Removing the last record, then the only one.
    EXPECT_TRUE(table.remove_player(30).has_value());
    EXPECT_TRUE(table.remove_player(10).has_value());
    EXPECT_EQ(table.size(), 0u);
}

TEST(PlayerTable, AddingAnIdAgainReplacesItsRecord)
{
    PlayerTable table;
    add(table, make(5));
    add(table, make(6));
    Player newer = make(5);
    newer.name = "newer";
    // add_player's outer result holds the id check, and its inner optional holds the record that
    // was replaced. Replacing keeps the slot count at 2.
    auto const replaced = table.add_player(std::move(newer));
    ASSERT_TRUE(replaced.has_value());
    ASSERT_TRUE(replaced->has_value());
    EXPECT_EQ((*replaced)->name, "pilot 5");
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find_player(5)->name, "newer");
    EXPECT_EQ(table.find_player(6)->id, 6);
}

// 0xFFFF has no slot among the 65535; adding it must not index past the map.
TEST(PlayerTable, RefusesToAddTheNoneId)
{
    PlayerTable table;
    // 0xFFFE is accepted, so the refusal below is of NO_PLAYER alone.
    add(table, make(0xFFFE));
    auto const result = table.add_player(make(NO_PLAYER));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), PlayerTableError::InvalidPlayerId);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find_player(NO_PLAYER), nullptr);
    EXPECT_EQ(table.find_player(0xFFFE)->id, 0xFFFE);
}

TEST(PlayerTable, RemovingTheNoneIdWarns)
{
    test::LogCapture log;
    PlayerTable table;
    add(table, make(1));
    // Only the NO_PLAYER removal writes to the log. Removing an unknown id such as 2 returns empty
    // without a line.
    EXPECT_FALSE(table.remove_player(NO_PLAYER).has_value());
    EXPECT_FALSE(table.remove_player(2).has_value());
    EXPECT_EQ(log.count("quellix::player", "Trying to remove invalid PlayerId"), 1u);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(table.size(), 1u);
}

TEST(PlayerTable, OwnPlayerFollowsTheOwnId)
{
    PlayerTable table;
    add(table, make(3));
    EXPECT_EQ(table.player(), nullptr);
    // After set_own_id, player_mut points at the same record that find_player returns, so writes
    // through it show up in lookups.
    table.set_own_id(3);
    ASSERT_NE(table.player_mut(), nullptr);
    table.player_mut()->bounty = 9;
    EXPECT_EQ(table.find_player(3)->bounty, 9);
}

// The bytes that `change` has operator new hand out.
template <typename Change>
std::size_t allocated_by(Change change)
{
    // The counter measures bytes from operator new only while it is alive, so only the change's
    // own allocations are counted.
    test::AllocationCounter counter;
    change();
    return counter.bytes();
}

// A snapshot keeps the id map it was taken with; the live table copies the map before changing it. Only that copy
// costs a whole map: taking the snapshot shares it.
TEST(PlayerTable, SnapshotsKeepTheirIdMap)
{
    PlayerTable table;
    add(table, make(1));
    {
        // The copy shares the id map. The add that follows must allocate a whole map rather than
        // write into the shared one.
        PlayerTable const holder = table;
        EXPECT_GE(allocated_by([&] { add(table, make(2)); }), sizeof(PlayerIdMap))
            << "a shared map was written in place";
    }

    // An optional lets the copy be built inside the measured lambda and still outlive it for the
    // checks below.
    std::optional<PlayerTable const> snapshot;
    EXPECT_LT(allocated_by([&] { snapshot.emplace(table); }), sizeof(PlayerIdMap)) << "the snapshot copied the map";
    EXPECT_GE(allocated_by([&] { add(table, make(3)); }), sizeof(PlayerIdMap)) << "a shared map was written in place";
    // Removing id 1 from the live table must leave the snapshot with ids 1 and 2, and id 3 must
    // stay out of the snapshot because it was added after.
    table.remove_player(1);
    EXPECT_EQ(snapshot->size(), 2u);
    EXPECT_EQ(snapshot->find_player(1)->id, 1);
    EXPECT_EQ(snapshot->find_player(3), nullptr);
    EXPECT_EQ(table.find_player(1), nullptr);
    EXPECT_EQ(table.find_player(3)->id, 3);
}

TEST(PlayerTable, UnsharedIdMapIsWrittenInPlace)
{
    PlayerTable table;
    add(table, make(1));
    // With no copy alive, both the add and the remove write the map in place and allocate less
    // than one map.
    EXPECT_LT(allocated_by([&] {
        add(table, make(2));
        table.remove_player(1);
    }),
        sizeof(PlayerIdMap));
    EXPECT_EQ(table.find_player(1), nullptr);
    EXPECT_EQ(table.find_player(2)->id, 2);
}

// A copy of the table (a snapshot) shares the records in chunks; a write copies only the chunk it falls in, once.
TEST(PlayerTable, ACopySharesItsRecordsUntilTheirChunkIsWritten)
{
    PlayerTable table;
    // Ids 1 to 3 * PLAYER_CHUNK_RECORDS fill three chunks exactly, with id n in slot n - 1.
    for (PlayerId id = 1; id <= 3 * PLAYER_CHUNK_RECORDS; ++id)
        add(table, make(id));
    PlayerTable const snapshot = table;
    // Shared records are recognised by address: the table and the snapshot point at the same
    // record.
    auto const shares = [&](std::size_t slot) { return &table.record(slot) == &snapshot.record(slot); };
    for (std::size_t slot = 0; slot < table.size(); ++slot)
        ASSERT_TRUE(shares(slot)) << slot;

    // PLAYER_CHUNK_RECORDS + 3 lies in chunk 1. After the write, only slots whose slot /
    // PLAYER_CHUNK_RECORDS is 1 stop being shared.
    std::size_t const written = PLAYER_CHUNK_RECORDS + 3;
    PlayerId const id = table.record(written).id;
    table.find_player_mut(id)->kills = 7;
    // The record's address after the chunk was copied. A second write in the same chunk must leave
    // it unchanged.
    Player const* moved = &table.record(written);
    EXPECT_EQ(snapshot.find_player(id)->kills, 0) << "the snapshot saw the write";
    EXPECT_EQ(table.find_player(id)->kills, 7);
    for (std::size_t slot = 0; slot < table.size(); ++slot)
        EXPECT_EQ(shares(slot), slot / PLAYER_CHUNK_RECORDS != 1) << slot;

    // The chunk is the table's own now: another write in it copies nothing more.
    table.record_mut(written + 1).deaths = 2;
    EXPECT_EQ(&table.record(written), moved);
    EXPECT_EQ(snapshot.record(written + 1).deaths, 0);

    // A pass over every record copies the chunks of the records it picks, and no other.
    PlayerTable again = snapshot;
    // The predicate matches only id 2 * PLAYER_CHUNK_RECORDS + 1, which sits in slot 2 *
    // PLAYER_CHUNK_RECORDS, the first of chunk 2. So chunk 2 alone is copied.
    again.change_where([](Player const& player) { return player.id == 2 * PLAYER_CHUNK_RECORDS + 1; },
        [](Player& player) { player.bounty = 5; });
    for (std::size_t slot = 0; slot < again.size(); ++slot)
        EXPECT_EQ(&again.record(slot) == &snapshot.record(slot), slot / PLAYER_CHUNK_RECORDS != 2) << slot;
    EXPECT_EQ(again.record(2 * PLAYER_CHUNK_RECORDS).bounty, 5);
}

// Adding, removing and writing records, with copies taken between, on a fixed seed: every copy keeps what the
// table held when it was taken, and the table's id map finds each of its records, across chunk boundaries.
TEST(PlayerTable, CopiesKeepWhatTheyHeldWhateverTheTableDoesAfter)
{
    using Contents = std::map<PlayerId, std::pair<std::string, uint16_t>>;
    auto const contents = [](PlayerTable const& table) {
        Contents found;
        for (auto const& record : table.records())
            found[record.id] = { record.name, record.kills };
        return found;
    };
    std::mt19937 random(7);
    PlayerTable table;
    Contents expected;
    std::vector<std::pair<PlayerTable, Contents>> copies;
    for (int round = 0; round < 3000; ++round) {
        // Ids below 90 repeat often, so adds replace existing records and removes hit both present
        // and absent ids.
        auto const id = static_cast<PlayerId>(random() % 90);
        // Values 0 and 1 add, 2 removes and 3 counts a kill, so adds come about twice as often as
        // each of the others.
        switch (random() % 4) {
        case 0:
        case 1: {
            Player record = make(id);
            record.name = "pilot " + std::to_string(round);
            add(table, std::move(record));
            // A replacement is a fresh record from make, so its kill count starts again at 0.
            expected[id] = { "pilot " + std::to_string(round), 0 };
            break;
        }
        case 2:
            // A removal must succeed exactly when the model held the id.
            EXPECT_EQ(table.remove_player(id).has_value(), expected.erase(id) == 1);
            break;
        default:
            if (auto* record = table.find_player_mut(id)) {
                ++record->kills;
                ++expected[id].second;
            }
            break;
        }
        // Copies are taken every 97 rounds and the oldest is dropped every 211, so copies of many
        // ages are alive while the table keeps changing.
        if (round % 97 == 0)
            copies.emplace_back(table, expected);
        if (round % 211 == 0 && !copies.empty())
            copies.erase(copies.begin());
        ASSERT_EQ(table.size(), expected.size()) << "round " << round;
    }
    EXPECT_EQ(contents(table), expected);
    // slot_of must give back each record's own slot, which shows the id map followed every move
    // made by removal.
    for (std::size_t slot = 0; slot < table.size(); ++slot)
        EXPECT_EQ(table.slot_of(table.record(slot).id), slot);
    for (auto const& [copy, held] : copies) {
        EXPECT_EQ(contents(copy), held);
        for (auto const& [id, record] : held)
            EXPECT_EQ(copy.find_player(id)->name, record.first);
    }
}

TEST(PlayerTable, RecordsRunInSlotOrderAcrossChunks)
{
    // The counts cover an empty table, one record, exactly one full chunk, one record past it and
    // two full chunks.
    for (std::size_t count : { std::size_t { 0 }, std::size_t { 1 }, PLAYER_CHUNK_RECORDS, PLAYER_CHUNK_RECORDS + 1,
             2 * PLAYER_CHUNK_RECORDS }) {
        SCOPED_TRACE(count);
        PlayerTable table;
        for (std::size_t i = 0; i < count; ++i)
            add(table, make(static_cast<PlayerId>(100 + i)));
        std::vector<PlayerId> seen;
        for (auto const& record : table.records())
            seen.push_back(record.id);
        ASSERT_EQ(seen.size(), count);
        EXPECT_EQ(table.records().size(), count);
        for (std::size_t slot = 0; slot < count; ++slot) {
            // With no removals, the record with id 100 + i stays in slot i.
            EXPECT_EQ(seen[slot], 100 + slot);
            EXPECT_EQ(table.records()[slot].id, seen[slot]);
        }
    }
}

class Turrets : public testing::Test {
protected:
    void SetUp() override
    {
        // Four players on frequency 0, with the own ship as id 1.
        for (PlayerId id : { 1, 2, 3, 4 })
            add(table, make(id));
        table.set_own_id(1);
    }
    // Returns a copy of the host's turret list, so each check sees the list as it was at the time
    // of the call.
    std::vector<PlayerId> turrets_of(PlayerId id) { return table.find_player(id)->turrets; }

    PlayerTable table;
};

TEST_F(Turrets, AttachingAgainMovesToTheNewHost)
{
    // Attaching 1 to host 3 takes it off host 2's list, so a rider is listed by one host at most.
    table.attach_turret(1, 2);
    table.attach_turret(1, 3);
    EXPECT_TRUE(turrets_of(2).empty());
    EXPECT_EQ(turrets_of(3), std::vector<PlayerId> { 1 });
    EXPECT_EQ(table.find_player(1)->attached_to, 3);
}

TEST_F(Turrets, DetachRemovesOnlyThatTurretLastTakingItsPlace)
{
    table.attach_turret(1, 4);
    table.attach_turret(2, 4);
    table.attach_turret(3, 4);
    // The list was 1, 2, 3. Removing 1 moves the last entry, 3, into its place, which gives 3, 2.
    table.detach_turret(1);
    EXPECT_EQ(turrets_of(4), (std::vector<PlayerId> { 3, 2 }));
    EXPECT_EQ(table.find_player(1)->attached_to, NO_PLAYER);
}

TEST_F(Turrets, LinksToAbsentPlayersAreSkipped)
{
    // Host 99 has no record, so only the rider's attached_to changes, while host 3 below lists
    // rider 77, which also has no record.
    table.attach_turret(2, 99); // no host record: only the rider's link is set
    EXPECT_EQ(table.find_player(2)->attached_to, 99);
    table.attach_turret(77, 3); // no rider record: the host still lists it
    EXPECT_EQ(turrets_of(3), std::vector<PlayerId> { 77 });
    table.detach_turret(2);
    EXPECT_EQ(table.find_player(2)->attached_to, NO_PLAYER);
}

TEST_F(Turrets, DetachingAllTurretsTellsWhetherTheOwnShipWasOne)
{
    table.attach_turret(2, 4);
    // Rider 2 is not the own ship (id 1), so the result is false, yet it is still detached.
    EXPECT_FALSE(table.detach_turrets_of(4));
    EXPECT_TRUE(turrets_of(4).empty());
    EXPECT_EQ(table.find_player(2)->attached_to, NO_PLAYER);

    table.attach_turret(1, 4);
    table.attach_turret(3, 4);
    // Own ship 1 was among the riders, so the result is true. NO_PLAYER below has no riders, so it
    // gives false.
    EXPECT_TRUE(table.detach_turrets_of(4));
    EXPECT_EQ(table.find_player(1)->attached_to, NO_PLAYER);
    EXPECT_EQ(table.find_player(3)->attached_to, NO_PLAYER);
    EXPECT_FALSE(table.detach_turrets_of(NO_PLAYER));
}

TEST_F(Turrets, LeavingDetachesBothWays)
{
    struct Case {
        char const* name;
        PlayerId leaver;
        std::vector<std::pair<PlayerId, PlayerId>> links; // (rider, host)
        bool own_affected;
    };
    Case const cases[] = {
        { "own ship rode on the leaver", 4, { { 1, 4 } }, true },
        { "another ship rode on the leaver", 4, { { 2, 4 } }, false },
        { "the own ship leaves while riding", 1, { { 1, 3 } }, true },
        { "the own ship leaves unattached", 1, {}, false },
        { "a rider leaves its host", 2, { { 2, 1 } }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // TEST_F runs SetUp once per test, so each case clears the table and calls SetUp again
        // before making its links.
        table = PlayerTable {};
        SetUp();
        for (auto const& [rider, host] : c.links)
            table.attach_turret(rider, host);
        // Own ship 1 is affected when it leaves while riding or when it rode on the leaver. It is
        // not affected when it leaves unattached or when another rider leaves a host.
        EXPECT_EQ(table.detach_turrets_on_leave(c.leaver), c.own_affected);
        for (auto const& record : table.records()) {
            // After leaving, no record may still point at the leaver, and the leaver itself must
            // be unattached.
            EXPECT_NE(record.attached_to, c.leaver);
            if (record.id == c.leaver) {
                EXPECT_EQ(record.attached_to, NO_PLAYER);
            }
        }
        for (auto const& link : c.links) {
            for (PlayerId turret : turrets_of(link.second)) {
                EXPECT_NE(turret, c.leaver);
            }
        }
    }
}

// The attach check's refusals come in a fixed order; each case breaks one rule on top of a valid attach and
// shows which refusal (and message) wins.
class AttachCheck : public testing::Test {
public:
    void SetUp() override
    {
        // Own ship 1 with bounty 5 and ship 1, and target 2 with ship 2, both on frequency 0. With
        // a turret limit of 2, an attach bounty of 5 and full energy, an attach to 2 passes every
        // rule.
        Player own = make(1, 0, 1);
        own.bounty = 5;
        add(table, std::move(own));
        add(table, make(2, 0, 2));
        table.set_own_id(1);
        builder.every_ship_u8(arena_settings::ship_offset::TURRET_LIMIT, 2)
            .every_ship_u16(arena_settings::ship_offset::ATTACH_BOUNTY, 5); // turret limit 2, attach bounty 5
    }

    // Settings are built on every call, so changes a case makes to the builder take effect.
    AttachDecision check(PlayerId target) { return check_attach(table, energy, builder.build(), target); }

    // A ship of frequency 0 riding on `host` (which need not have a record).
    void add_rider(PlayerId id, PlayerId host)
    {
        add(table, make(id, 0, 3));
        table.attach_turret(id, host);
    }

    PlayerTable table;
    test::ArenaSettingsBuilder builder;
    // Energy equals its maximum. The energy case lowers it by 1 to show that anything below the
    // maximum refuses.
    OwnShipEnergy energy { 1'700'000, 1'700'000 };
};

TEST_F(AttachCheck, AttachesToAFullyQualifiedTarget)
{
    EXPECT_EQ(check(2), (AttachDecision { AttachAction::Attach, 2 }));
}

TEST_F(AttachCheck, JoinsTheHostOfATargetThatIsATurret)
{
    add(table, make(3, 0, 3));
    table.attach_turret(3, 2);
    EXPECT_EQ(check(3), (AttachDecision { AttachAction::Attach, 2 }));
}

TEST_F(AttachCheck, DecidesInOrder)
{
    struct Case {
        char const* name;
        std::function<void(AttachCheck&)> arrange;
        PlayerId target;
        AttachDecision expected;
        char const* message;
    };
    // Refusals carry NO_PLAYER as their target.
    auto refused = [](AttachRefusal why) { return AttachDecision { AttachAction::Refuse, NO_PLAYER, why }; };
    // The checks run in this order. A missing own record comes first. Next, an own ship with
    // turrets gets kick-off, even with no target. No target, or already being attached, gives a
    // detach. Then come an unknown target, low energy, and self, even through a target whose host
    // is the own ship. Then own spectator, bounty and frequency, the target's spectator state,
    // then death before attachability, and the turret count last. A turret target is replaced by
    // its host before the later checks.
    Case const cases[] = {
        { "no own record", [](AttachCheck& t) { t.table.set_own_id(9); }, 2, refused(AttachRefusal::NoOwnRecord), "" },
        { "own ship has turrets", [](AttachCheck& t) { t.table.attach_turret(2, 1); }, 2,
            { AttachAction::KickOffTurrets }, "" },
        { "own ship has turrets and no target", [](AttachCheck& t) { t.table.attach_turret(2, 1); }, NO_PLAYER,
            { AttachAction::KickOffTurrets }, "" },
        { "no target", [](AttachCheck&) {}, NO_PLAYER, { AttachAction::Detach }, "" },
        { "already attached", [](AttachCheck& t) { t.table.attach_turret(1, 2); }, 2, { AttachAction::Detach }, "" },
        { "target unknown", [](AttachCheck&) {}, 42, refused(AttachRefusal::NoTarget), "" },
        { "energy below maximum, even for the own id", [](AttachCheck& t) { t.energy.energy -= 1; }, 1,
            refused(AttachRefusal::NotEnoughEnergy), "Not enough energy to attach." },
        { "self", [](AttachCheck&) {}, 1, refused(AttachRefusal::SelfAttach), "Cannot attach to self" },
        { "self through a target whose host is the own ship",
            [](AttachCheck& t) {
                add(t.table, make(3));
                // The link is set on the record alone, so the self check must follow attached_to
                // rather than the own ship's turret list.
                t.table.find_player_mut(3)->attached_to = 1; // linked without the own turret list knowing
            },
            3, refused(AttachRefusal::SelfAttach), "Cannot attach to self" },
        { "own spectator before bounty",
            [](AttachCheck& t) {
                // A spectating own ship with too little bounty refuses as a spectator, which shows
                // the spectator check runs first.
                t.table.player_mut()->ship = arena_settings::SPECTATOR_SHIP;
                t.table.player_mut()->bounty = 0;
            },
            2, refused(AttachRefusal::Spectator), "Cannot attach to spectator." },
        { "bounty before frequency",
            [](AttachCheck& t) {
                t.table.player_mut()->bounty = 4;
                // Low bounty together with another frequency refuses for bounty.
                t.table.find_player_mut(2)->frequency = 1;
            },
            2, refused(AttachRefusal::BountyTooLow), "Bounty not high enough to attach." },
        { "host of a turret target unknown", [](AttachCheck& t) { t.add_rider(3, 50); }, 3,
            refused(AttachRefusal::NoTarget), "" },
        { "other frequency before spectator",
            [](AttachCheck& t) {
                // Another frequency together with a spectating target refuses for frequency.
                t.table.find_player_mut(2)->frequency = 1;
                t.table.find_player_mut(2)->ship = arena_settings::SPECTATOR_SHIP;
            },
            2, refused(AttachRefusal::OtherFrequency), "Must attach to somebody of same frequency." },
        { "target spectates", [](AttachCheck& t) { t.table.find_player_mut(2)->ship = arena_settings::SPECTATOR_SHIP; },
            2, refused(AttachRefusal::Spectator), "Cannot attach to spectator." },
        { "target dead", [](AttachCheck& t) { t.table.find_player_mut(2)->respawn_countdown = 1; }, 2,
            refused(AttachRefusal::DeadHost), "Cannot attach to a dead player." },
        { "target dead, dead hosts allowed",
            [](AttachCheck& t) {
                t.table.find_player_mut(2)->respawn_countdown = 1;
                // The case name says setting bit 21 of the first settings word lets a dead host
                // through. The low bits are also set by the case.
                t.builder.u32(arena_settings::record_offset::FIRST_WORD, 15u | (1u << 21));
            },
            2, { AttachAction::Attach, 2 }, "" },
        { "dead before not attachable",
            [](AttachCheck& t) {
                t.table.find_player_mut(2)->respawn_countdown = 1;
                // A turret limit of 0 marks the ship not attachable, but a dead target still
                // refuses as dead.
                t.builder.ship_u8(2, arena_settings::ship_offset::TURRET_LIMIT, 0);
            },
            2, refused(AttachRefusal::DeadHost), "Cannot attach to a dead player." },
        { "target ship not attachable",
            [](AttachCheck& t) { t.builder.ship_u8(2, arena_settings::ship_offset::TURRET_LIMIT, 0); }, 2,
            refused(AttachRefusal::NotAttachable), "Target ship is not attachable." },
        { "too many turrets",
            [](AttachCheck& t) {
                // Two riders on host 2 reach the limit of 2. One rider, as in the next case, still
                // allows the attach.
                t.add_rider(3, 2);
                t.add_rider(4, 2);
            },
            2, refused(AttachRefusal::TooManyTurrets), "Too many turrets already attached." },
        { "one turret below the limit", [](AttachCheck& t) { t.add_rider(3, 2); }, 2, { AttachAction::Attach, 2 }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the table, builder and energy before SetUp, because the fixture is shared by
        // every case in the loop.
        table = PlayerTable {};
        builder = test::ArenaSettingsBuilder {};
        energy = { 1'700'000, 1'700'000 };
        SetUp();
        c.arrange(*this);
        auto const decision = check(c.target);
        EXPECT_EQ(decision.action, c.expected.action);
        EXPECT_EQ(decision.target, c.expected.target);
        // The refusal and its message are checked only for refusals. Refusals with no message map
        // to an empty string.
        if (decision.action == AttachAction::Refuse) {
            EXPECT_EQ(decision.refusal, c.expected.refusal);
            EXPECT_EQ(attach_refusal_message(decision.refusal), c.message);
        }
    }
}

TEST(PlayerVisibility, StealthShowsOnlyToOwnFrequencyOrThroughATurret)
{
    PlayerTable table;
    Player stealthed = make(1, 1);
    // Player 1 is stealthed on frequency 1. Viewers on frequency 0 must not see it unless a
    // visible turret rides on it.
    stealthed.status = STATUS_STEALTH | STATUS_CLOAK;
    add(table, std::move(stealthed));
    Player plain = make(2, 1);
    add(table, std::move(plain));
    Player rider = make(3, 1);
    rider.status = STATUS_STEALTH;
    add(table, std::move(rider));

    // NO_PLAYER and unknown ids are never visible. A plain player shows to any frequency, and a
    // stealthed one only to its own frequency.
    EXPECT_FALSE(player_visibility(table, NO_PLAYER, 0));
    EXPECT_FALSE(player_visibility(table, 9, 0));
    EXPECT_TRUE(player_visibility(table, 2, 0));
    EXPECT_TRUE(player_visibility(table, 1, 1));
    EXPECT_FALSE(player_visibility(table, 1, 0));

    // Rider 3 is stealthed and rider 77 has no record, so neither reveals host 1. Plain rider 2
    // does.
    table.attach_turret(3, 1); // a stealthed turret does not give the host away
    EXPECT_FALSE(player_visibility(table, 1, 0));
    table.attach_turret(77, 1); // nor does one without a record
    EXPECT_FALSE(player_visibility(table, 1, 0));
    table.attach_turret(2, 1);
    EXPECT_TRUE(player_visibility(table, 1, 0));
}

TEST(LocalFrequency, FollowsTheControllerInCharge)
{
    PlayerTable table;
    add(table, make(1, 7));
    add(table, make(2, 3));
    struct Case {
        char const* name;
        FrequencyViewer viewer;
        uint16_t expected;
    };
    // An own ship uses its record's frequency. A free-camera spectator uses its own frequency, 12.
    // A following spectator uses the followed player's frequency, 3. A missing record gives
    // 0xFFFF.
    Case const cases[] = {
        { "own ship", OwnShipViewer { 1 }, 7 },
        { "own ship without a record", OwnShipViewer { 5 }, 0xFFFF },
        { "free camera", SpectatorViewer { true, 12, 2 }, 12 },
        { "following", SpectatorViewer { false, 12, 2 }, 3 },
        { "following nobody known", SpectatorViewer { false, 12, NO_PLAYER }, 0xFFFF },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(local_frequency(table, c.viewer), c.expected);
    }
}

}
}
