// The death clip's encoding: the primitives against bytes worked out by hand from the format's rules, a whole
// blob byte by byte, and random clips read back whole by the test reader.
#include "death_clip/codec.h"
#include "support/death_clip_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quellix::death_clip {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case gives write_delta_tracks a segment list and the values of all its segments laid end to
// end (the value count always equals the sum of the segment lengths), and compares the whole
// output. The segments decide where a column starts again from an absolute value, as the
// two-segment case shows.
TEST(ClipCodec, PrimitivesWriteTheBytesWorkedOutByHand)
{
    struct Case {
        char const* what;
        std::vector<ClipSegment> segments;
        std::vector<int32_t> values;
        Bytes expected;
    };
    // The last case takes INT32_MIN and INT32_MAX in turn, so the change between two deltas needs
    // more than 32 bits. Its expected bytes only come out if the encoder works out deltas and
    // their changes in a wider type than the values.
    Case const cases[] = {
        { "steady motion: two values and one run mark", { { 0, 5 } }, { 10, 20, 30, 40, 50 },
            { 0x14, 0x14, 0x00, 0x02 } },
        { "a change of delta", { { 0, 3 } }, { 5, 7, 12 }, { 0x0A, 0x04, 0x06 } },
        { "a single value", { { 4, 1 } }, { -1 }, { 0x01 } },
        { "a value past one varint byte", { { 0, 1 } }, { 300 }, { 0xD8, 0x04 } },
        { "a run closed by a change, then a run at the end", { { 0, 6 } }, { 0, 1, 2, 3, 5, 7 },
            { 0x00, 0x02, 0x00, 0x01, 0x02, 0x00, 0x00 } },
        { "each segment starts absolute", { { 0, 2 }, { 5, 2 } }, { 100, 101, -100, -99 },
            { 0xC8, 0x01, 0x02, 0xC7, 0x01, 0x02 } },
        { "the widest change of delta", { { 0, 3 } }, { INT32_MIN, INT32_MAX, INT32_MIN },
            // -2^31, then +2^32 - 1, then a change of -(2^33 - 2).
            { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFE, 0xFF, 0xFF, 0xFF, 0x1F, 0xFB, 0xFF, 0xFF, 0xFF, 0x3F } },
    };
    // SCOPED_TRACE attaches the case's label to any failure inside this iteration, so a mismatch
    // names the rule that broke rather than just the bytes.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh buffer per case, so the comparison sees only the bytes this case wrote.
        Bytes out;
        write_delta_tracks(out, c.segments, c.values);
        EXPECT_EQ(out, c.expected);
    }

    // Gaps in the table are counted from the end of the previous segment, not from frame 0, as the
    // inline arithmetic shows.
    Bytes table;
    write_segment_table(table, std::vector<ClipSegment> { { 3, 3 }, { 9, 1 } });
    // Count 2; gap 3, length 3; gap 3 after the first segment's end at frame 6, length 1.
    EXPECT_EQ(table, (Bytes { 0x02, 0x03, 0x03, 0x03, 0x01 }));

    Bytes runs;
    // The input is one run of three equal bytes followed by a single different byte, so the
    // expectation holds two runs.
    write_byte_runs(runs, Bytes { 7, 7, 7, 0 });
    EXPECT_EQ(runs, (Bytes { 0x03, 0x07, 0x01, 0x00 }));
    // Both writers go into one buffer. The empty column must add nothing, so the buffer's single
    // byte can only be the empty table's count.
    Bytes nothing;
    write_byte_runs(nothing, Bytes {});
    write_segment_table(nothing, std::vector<ClipSegment> {});
    EXPECT_EQ(nothing, (Bytes { 0x00 })) << "an empty column writes nothing, an empty table its count";
}

// Builds a clip that touches every section once, with small distinct values, and compares its blob
// to bytes written out by hand. It then decodes that blob with the test reader, so writer and
// reader are checked against the same layout.
TEST(ClipCodec, ASmallClipByteByByte)
{
    Clip clip;
    clip.flags = CLIP_FLAG_WEAPONS_DROPPED;
    clip.own_id = 300;
    clip.own_name = "Ann";
    // The death tick and the frame ticks sit at the top of the 31-bit range the random clips also
    // keep to. The last frame tick wraps to 0, so the tick series must carry a negative step.
    clip.death_tick = 0x7FFF'FFFF;
    clip.view_width = 1024;
    clip.view_height = 768;
    // The ticks wrap past 2^31: the delta is negative.
    clip.frame_ticks = { 0x7FFF'FFFE, 0x7FFF'FFFF, 0 };
    ClipDeath death;
    death.death_tick = clip.death_tick;
    death.hit_tick = 5;
    death.killer = 2;
    death.weapon_type = 3;
    death.level = 1;
    death.weapon_flags = 4;
    death.weapon_serial = 9;
    death.weapon_spawn_tick = 1;
    death.weapon_x = -1;
    death.weapon_y = 1;
    death.own_x = 0;
    death.own_y = -2;
    death.contact = 1;
    death.hit_margin = -3;
    clip.death = death;
    clip.roster = { { "Bo", 2, 1, 8 } };
    // The own segment starts at frame 1 with length 2 and covers frames 1 and 2 of the three.
    // Every own column therefore holds exactly two samples, and dead goes from 0 to 1 between
    // them.
    clip.own.segments = { { 1, 2 } };
    clip.own.x = { 1, 1 };
    clip.own.y = { 2, 2 };
    clip.own.velocity_x = { 0, 0 };
    clip.own.velocity_y = { 0, 0 };
    clip.own.energy = { 10, 9 };
    clip.own.rotation = { 4, 4 };
    clip.own.status = { 0, 0 };
    clip.own.dead = { 0, 1 };
    ClipWeaponTrack hit;
    hit.weapon_id = 9;
    hit.owner = 2;
    hit.owner_frequency = 1;
    hit.type = 3;
    hit.level = 1;
    hit.flags = 4;
    hit.segments = { { 0, 1 } };
    hit.x = { 5 };
    hit.y = { 6 };
    hit.state = { 2 };
    hit.end = ClipWeaponEnd { END_HIT_SHIP, 1, 0, 7, 1, -1 };
    // The copy keeps owner, segments and columns, so in the blob the two weapon records differ
    // only in their id and their end.
    ClipWeaponTrack ended = hit;
    ended.weapon_id = 10;
    ended.end = ClipWeaponEnd { END_ENDED, 0, 0, 7, 0, 0 };
    clip.weapons = { hit, ended };
    clip.events = { { 100, 512, 513, -1, 0, 39 } };

    Bytes const expected {
        'Q', 'D', 'C', '1', 2, 0x02, // magic, version, flags
        0xAC, 0x02, 0x03, 'A', 'n', 'n', // own id 300, name
        0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x08, 0x80, 0x06, // death tick, view 1024 x 768
        0x03, 0xFC, 0xFF, 0xFF, 0xFF, 0x0F, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, // 3 ticks: 2^31-2, +1, -2^31 change
        0x01, 0x05, 0x02, 0x03, 0x01, 0x04, 0x09, 0x01, 0x01, 0x02, 0x00, 0x03, 0x01, 0x01, 0x05, // the death
        0x01, 0x02, 0x02, 'B', 'o', 0x08, 0x01, // roster
        0x01, 0x01, 0x02, // own segments
        0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x01, // x, y, velocities, energy
        0x02, 0x04, 0x02, 0x00, 0x01, 0x00, 0x01, 0x01, // rotation, status, dead
        0x00, // no ships
        0x02, // two weapons: the hit with ship 0 writes 1, the plain end writes 0
        0x09, 0x02, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00, 0x01, 0x0A, 0x0C, 0x01, 0x02, 0x02, 0x07, 0x02, 0x01, 0x01,
        0x0A, 0x02, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00, 0x01, 0x0A, 0x0C, 0x01, 0x02, 0x03, 0x07, 0x00, 0x00, 0x00,
        0x01, 0xC8, 0x01, 0x80, 0x08, 0x82, 0x08, 0x01, 0x00, 0x01, 0x27, // one event; velocity -1 sign-extended
    };
    // Equality here pins the exact layout. The decode that follows then checks that every field
    // the encoder wrote comes back unchanged.
    auto const blob = encode_death_clip(clip);
    EXPECT_EQ(blob, expected);
    auto const decoded = test::decode_death_clip(blob);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, clip);

    // A default-constructed Clip still writes a full header and one count per section. The empty
    // blob checks what each section writes when it has nothing in it.
    Clip const empty;
    auto const empty_blob = encode_death_clip(empty);
    EXPECT_EQ(empty_blob,
        (Bytes { 'Q', 'D', 'C', '1', 2, 0, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00 }))
        << "no frames writes N = 0 and no tick series; no own frames a table of count 0 and no columns";
}

// Random clips of every shape: the reader gives back exactly what the encoder was given.
class RandomClips {
public:
    // A fixed seed makes mt19937 draw the same sequence on every run, so a failing round can be
    // replayed by its number alone.
    explicit RandomClips(uint32_t seed)
        : m_random(seed)
    {
    }

    // Every value stays within the ranges the format has to carry. Frame ticks start anywhere in
    // 31 bits and step by 1 to 3, masked to 0x7FFF'FFFF, so some clips wrap to 0 just as the
    // hand-built one does.
    Clip next()
    {
        Clip clip;
        clip.flags = static_cast<uint8_t>(pick(0, 7));
        clip.own_id = static_cast<player::PlayerId>(pick(0, 0xFFFF));
        clip.own_name = text();
        clip.death_tick = static_cast<uint32_t>(pick(0, 0x7FFF'FFFF));
        clip.view_width = static_cast<uint32_t>(pick(0, 5000));
        clip.view_height = static_cast<uint32_t>(pick(0, 5000));
        // Up to 60 frames, including none. All tracks below get this count, so their segments lie
        // within the clip's frames.
        uint32_t const frames = static_cast<uint32_t>(pick(0, 60));
        uint32_t tick = static_cast<uint32_t>(pick(0, 0x7FFF'FFFF));
        for (uint32_t i = 0; i < frames; ++i) {
            clip.frame_ticks.push_back(tick);
            tick = (tick + static_cast<uint32_t>(pick(1, 3))) & 0x7FFF'FFFF;
        }
        // About one clip in five has no death at all, so the encoder's path without a death is
        // covered too.
        if (pick(0, 4) != 0) {
            ClipDeath death;
            death.death_tick = clip.death_tick;
            death.hit_tick = u32();
            death.killer = static_cast<player::PlayerId>(pick(0, 0xFFFF));
            death.weapon_type = byte();
            death.level = byte();
            death.weapon_flags = byte();
            death.weapon_serial = u32();
            death.weapon_spawn_tick = u32();
            death.weapon_x = i32();
            death.weapon_y = i32();
            death.own_x = i32();
            death.own_y = i32();
            death.contact = byte();
            // Half of the deaths leave hit_margin at its default, so both of its forms go through
            // the encoder.
            if (pick(0, 1) != 0)
                death.hit_margin = i32();
            clip.death = death;
        }
        // Each section's count starts at 0, so empty rosters, ship lists, weapon lists and event
        // lists all occur alongside full ones.
        for (int i = pick(0, 5); i > 0; --i)
            clip.roster.push_back({ text(), static_cast<player::PlayerId>(pick(0, 0xFFFF)),
                static_cast<uint16_t>(pick(0, 0xFFFF)), byte() });
        own_track(clip.own, frames);
        for (int i = pick(0, 4); i > 0; --i)
            clip.ships.push_back(ship_track(frames));
        for (int i = pick(0, 6); i > 0; --i)
            clip.weapons.push_back(weapon_track(frames));
        for (int i = pick(0, 12); i > 0; --i)
            clip.events.push_back(
                { u32(), static_cast<uint16_t>(pick(0, 0xFFFF)), static_cast<uint16_t>(pick(0, 0xFFFF)),
                    static_cast<int16_t>(pick(-0x8000, 0x7FFF)), static_cast<int16_t>(pick(-0x8000, 0x7FFF)), byte() });
        return clip;
    }

private:
    // uniform_int_distribution takes both bounds inclusively, so pick(0, 7) yields any of 8
    // values.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    uint8_t byte() { return static_cast<uint8_t>(pick(0, 255)); }
    // u32 and i32 take one raw 32-bit draw from mt19937, so they span the full range, extremes and
    // negatives included.
    uint32_t u32() { return static_cast<uint32_t>(m_random()); }
    int32_t i32() { return static_cast<int32_t>(m_random()); }
    // Text is one printable ASCII character repeated 0 to 20 times, so empty names occur too.
    std::string text() { return std::string(static_cast<std::size_t>(pick(0, 20)), static_cast<char>(pick(32, 126))); }

    // Mostly smooth columns (runs and small changes of delta), now and then a wild value.
    std::vector<int32_t> column(std::size_t count)
    {
        std::vector<int32_t> values;
        int64_t value = i32();
        int64_t delta = pick(-50, 50);
        for (std::size_t i = 0; i < count; ++i) {
            if (pick(0, 9) == 0)
                value = i32();
            else if (pick(0, 2) == 0)
                delta += pick(-20, 20);
            // The clamp keeps a value pinned at the limits. For example, INT32_MAX with a delta of
            // +30 stays INT32_MAX, which produces runs of equal extreme values.
            value = std::clamp<int64_t>(value + delta, INT32_MIN, INT32_MAX);
            values.push_back(static_cast<int32_t>(value));
        }
        return values;
    }
    std::vector<uint8_t> bytes(std::size_t count)
    {
        std::vector<uint8_t> values;
        uint8_t value = byte();
        for (std::size_t i = 0; i < count; ++i) {
            // About one sample in four takes a new byte and the rest repeat the last one, so byte
            // columns come out as runs of varying length.
            if (pick(0, 3) == 0)
                value = byte();
            values.push_back(value);
        }
        return values;
    }
    // Ascending segments that never touch, within the frames; and how many frames they cover.
    std::vector<ClipSegment> segments(uint32_t frames, std::size_t& covered)
    {
        std::vector<ClipSegment> result;
        covered = 0;
        uint32_t next = static_cast<uint32_t>(pick(0, 3));
        while (next < frames && pick(0, 5) != 0) {
            uint32_t const length = std::min<uint32_t>(static_cast<uint32_t>(pick(1, 20)), frames - next);
            result.push_back({ next, length });
            covered += length;
            next += length + static_cast<uint32_t>(pick(1, 4));
        }
        return result;
    }
    void own_track(ClipOwnTrack& own, uint32_t frames)
    {
        // Every column gets n samples, the number of frames its segments cover, which is how a
        // segment table and its columns have to line up.
        std::size_t n = 0;
        own.segments = segments(frames, n);
        own.x = column(n);
        own.y = column(n);
        own.velocity_x = column(n);
        own.velocity_y = column(n);
        own.energy = column(n);
        own.rotation = bytes(n);
        own.status = bytes(n);
        own.dead = bytes(n);
    }
    ClipShipTrack ship_track(uint32_t frames)
    {
        ClipShipTrack track;
        std::size_t n = 0;
        track.id = static_cast<player::PlayerId>(pick(0, 0xFFFF));
        track.segments = segments(frames, n);
        track.x = column(n);
        track.y = column(n);
        track.rotation = bytes(n);
        track.status = bytes(n);
        track.age = bytes(n);
        track.exploding = bytes(n);
        return track;
    }
    ClipWeaponTrack weapon_track(uint32_t frames)
    {
        ClipWeaponTrack track;
        std::size_t n = 0;
        track.weapon_id = u32();
        track.owner = static_cast<player::PlayerId>(pick(0, 0xFFFF));
        track.owner_frequency = static_cast<uint16_t>(pick(0, 0xFFFF));
        track.type = byte();
        track.level = byte();
        track.flags = byte();
        track.segments = segments(frames, n);
        track.x = column(n);
        track.y = column(n);
        track.state = bytes(n);
        // Two weapons in three get an end, with end_kind drawn from 1 to 3.
        if (pick(0, 2) != 0) {
            ClipWeaponEnd end;
            end.end_kind = static_cast<uint8_t>(pick(1, 3));
            // The hit ship is written only for a hit.
            end.event_kind = static_cast<uint16_t>(pick(0, 1));
            // The encoder writes hit_player only for event_kind 1, so the decoder can only restore
            // 0 for the other kind. Setting 0 here keeps the round trip exact.
            end.hit_player = end.event_kind == 1 ? static_cast<player::PlayerId>(pick(0, 0xFFFF)) : 0;
            end.tick = u32();
            end.x = i32();
            end.y = i32();
            track.end = end;
        }
        return track;
    }

    std::mt19937 m_random;
};

TEST(ClipCodec, RandomClipsReadBackWhole)
{
    // 400 rounds from one fixed seed. ASSERT stops at the first mismatch, and the trace shows
    // which round it came from.
    RandomClips clips(20240613);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Clip const clip = clips.next();
        auto const blob = encode_death_clip(clip);
        auto const decoded = test::decode_death_clip(blob);
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_EQ(*decoded, clip);
    }
}

}
}
