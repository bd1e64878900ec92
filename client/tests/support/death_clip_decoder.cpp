// The test reader of death-clip blobs: varints, zigzag values, segment tables, delta tracks with run marks and
// byte runs, section by section.
#include "support/death_clip_decoder.h"

#include <fmt/format.h>
#include <limits>
#include <optional>

namespace quellix::test {

namespace {

using death_clip::Clip;
using death_clip::ClipSegment;

/// More frames than any clip holds: a run mark may claim any count, so columns are bounded by this.
constexpr uint64_t MAX_DECODED_FRAMES = 100'000;
constexpr uint64_t MAX_DECODED_ITEMS = 1'000'000;

class BlobReader {
public:
    explicit BlobReader(std::span<uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    std::optional<std::string> const& error() const { return m_error; }
    bool ok() const { return !m_error; }
    bool at_end() const { return m_position == m_bytes.size(); }

    void fail(std::string what)
    {
        if (!m_error)
            m_error = fmt::format("{} at byte {}", what, m_position);
    }

    uint8_t byte()
    {
        if (!ok())
            return 0;
        if (m_position >= m_bytes.size()) {
            fail("the blob ends early");
            return 0;
        }
        return m_bytes[m_position++];
    }

    std::optional<uint8_t> peek() const
    {
        return m_position < m_bytes.size() ? std::optional<uint8_t>(m_bytes[m_position]) : std::nullopt;
    }

    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t const b = byte();
            if (!ok())
                return 0;
            uint64_t const group = b & 0x7Fu;
            if (shift == 63 && group > 1) {
                fail("a varint past 64 bits");
                return 0;
            }
            value |= group << shift;
            if ((b & 0x80) == 0)
                return value;
        }
        fail("a varint past 64 bits");
        return 0;
    }

    int64_t zigzag()
    {
        uint64_t const raw = varint();
        return static_cast<int64_t>(raw >> 1) ^ -static_cast<int64_t>(raw & 1);
    }

    /// A varint that must fit T.
    template <typename T>
    T unsigned_value(char const* what)
    {
        uint64_t const raw = varint();
        if (raw > std::numeric_limits<T>::max()) {
            fail(fmt::format("{} {} is out of range", what, raw));
            return 0;
        }
        return static_cast<T>(raw);
    }

    template <typename T>
    T narrow(int64_t value, char const* what)
    {
        if (value < static_cast<int64_t>(std::numeric_limits<T>::min())
            || value > static_cast<int64_t>(std::numeric_limits<T>::max())) {
            fail(fmt::format("{} {} is out of range", what, value));
            return 0;
        }
        return static_cast<T>(value);
    }

    std::string text()
    {
        uint64_t const length = varint();
        if (!ok())
            return {};
        if (length > m_bytes.size() - m_position) {
            fail("a text runs past the end");
            return {};
        }
        std::string result(reinterpret_cast<char const*>(m_bytes.data() + m_position), length);
        m_position += length;
        return result;
    }

private:
    std::span<uint8_t const> m_bytes;
    std::size_t m_position { 0 };
    std::optional<std::string> m_error;
};

std::vector<ClipSegment> read_segments(BlobReader& in, uint64_t frames)
{
    uint64_t const count = in.varint();
    if (count > frames) {
        in.fail("more segments than frames");
        return {};
    }
    std::vector<ClipSegment> segments;
    uint64_t end = 0;
    for (uint64_t i = 0; i < count && in.ok(); ++i) {
        uint64_t const gap = in.varint();
        uint64_t const length = in.varint();
        // Segments never touch, so every gap after the first is at least one frame.
        if ((i > 0 && gap == 0) || length == 0 || gap > frames || length > frames || end + gap + length > frames) {
            in.fail("a segment outside the frames");
            return {};
        }
        segments.push_back({ static_cast<uint32_t>(end + gap), static_cast<uint32_t>(length) });
        end += gap + length;
    }
    return segments;
}

uint64_t covered(std::vector<ClipSegment> const& segments)
{
    uint64_t total = 0;
    for (auto const& segment : segments)
        total += segment.length;
    return total;
}

// Sums as the encoder's 64-bit arithmetic would, without overflowing on a blob that says otherwise.
int64_t add_wrapping(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// One segment of `length` values: the first value, the first delta, then changes of the delta and runs.
void read_delta_segment(BlobReader& in, uint64_t length, std::vector<int64_t>& values)
{
    if (length == 0)
        return;
    int64_t last = in.zigzag();
    values.push_back(last);
    if (length == 1)
        return;
    int64_t delta = in.zigzag();
    last = add_wrapping(last, delta);
    values.push_back(last);
    uint64_t done = 2;
    while (done < length && in.ok()) {
        if (in.peek() == uint8_t { 0 }) {
            (void)in.byte();
            uint64_t const repeats = in.varint() + 1;
            if (repeats == 0 || repeats > length - done) {
                in.fail("a run past its segment");
                return;
            }
            for (uint64_t k = 0; k < repeats; ++k) {
                last = add_wrapping(last, delta);
                values.push_back(last);
            }
            done += repeats;
        } else {
            delta = add_wrapping(delta, in.zigzag());
            last = add_wrapping(last, delta);
            values.push_back(last);
            ++done;
        }
    }
}

template <typename T>
std::vector<T> read_deltas(BlobReader& in, std::vector<ClipSegment> const& segments, char const* what)
{
    std::vector<int64_t> wide;
    for (auto const& segment : segments)
        read_delta_segment(in, segment.length, wide);
    std::vector<T> values;
    values.reserve(wide.size());
    for (int64_t value : wide)
        values.push_back(in.narrow<T>(value, what));
    return values;
}

template <typename T>
std::vector<T> read_series(BlobReader& in, uint64_t count, char const* what)
{
    return read_deltas<T>(in, { ClipSegment { 0, static_cast<uint32_t>(count) } }, what);
}

std::vector<uint8_t> read_runs(BlobReader& in, uint64_t count)
{
    std::vector<uint8_t> bytes;
    while (bytes.size() < count && in.ok()) {
        uint64_t const run = in.varint();
        uint8_t const value = in.byte();
        if (run == 0 || run > count - bytes.size()) {
            in.fail("a byte run past its column");
            break;
        }
        bytes.insert(bytes.end(), run, value);
    }
    return bytes;
}

void read_death(BlobReader& in, Clip& clip)
{
    uint8_t const present = in.byte();
    if (present == 0)
        return;
    if (present != 1) {
        in.fail("a death marker other than 0 or 1");
        return;
    }
    death_clip::ClipDeath death;
    death.death_tick = clip.death_tick;
    death.hit_tick = in.unsigned_value<uint32_t>("hit tick");
    death.killer = in.unsigned_value<uint16_t>("killer");
    death.weapon_type = in.byte();
    death.level = in.byte();
    death.weapon_flags = in.byte();
    death.weapon_serial = in.unsigned_value<uint32_t>("weapon id");
    death.weapon_spawn_tick = in.unsigned_value<uint32_t>("weapon creation tick");
    death.weapon_x = in.narrow<int32_t>(in.zigzag(), "weapon x");
    death.weapon_y = in.narrow<int32_t>(in.zigzag(), "weapon y");
    death.own_x = in.narrow<int32_t>(in.zigzag(), "own x");
    death.own_y = in.narrow<int32_t>(in.zigzag(), "own y");
    death.contact = in.byte();
    uint8_t const margin = in.byte();
    if (margin == 1)
        death.hit_margin = in.narrow<int32_t>(in.zigzag(), "hit margin");
    else if (margin != 0)
        in.fail("a margin marker other than 0 or 1");
    clip.death = death;
}

void read_own(BlobReader& in, Clip& clip, uint64_t frames)
{
    auto& own = clip.own;
    own.segments = read_segments(in, frames);
    uint64_t const count = covered(own.segments);
    own.x = read_deltas<int32_t>(in, own.segments, "own x");
    own.y = read_deltas<int32_t>(in, own.segments, "own y");
    own.velocity_x = read_deltas<int32_t>(in, own.segments, "own velocity x");
    own.velocity_y = read_deltas<int32_t>(in, own.segments, "own velocity y");
    own.energy = read_deltas<int32_t>(in, own.segments, "own energy");
    own.rotation = read_runs(in, count);
    own.status = read_runs(in, count);
    own.dead = read_runs(in, count);
}

void read_ships(BlobReader& in, Clip& clip, uint64_t frames)
{
    uint64_t const count = in.varint();
    if (count > MAX_DECODED_ITEMS) {
        in.fail("too many ship tracks");
        return;
    }
    for (uint64_t i = 0; i < count && in.ok(); ++i) {
        death_clip::ClipShipTrack track;
        track.id = in.unsigned_value<uint16_t>("ship id");
        track.segments = read_segments(in, frames);
        uint64_t const values = covered(track.segments);
        track.x = read_deltas<int32_t>(in, track.segments, "ship x");
        track.y = read_deltas<int32_t>(in, track.segments, "ship y");
        track.rotation = read_runs(in, values);
        track.status = read_runs(in, values);
        track.age = read_runs(in, values);
        track.exploding = read_runs(in, values);
        clip.ships.push_back(std::move(track));
    }
}

void read_weapons(BlobReader& in, Clip& clip, uint64_t frames)
{
    uint64_t const count = in.varint();
    if (count > MAX_DECODED_ITEMS) {
        in.fail("too many weapon tracks");
        return;
    }
    for (uint64_t i = 0; i < count && in.ok(); ++i) {
        death_clip::ClipWeaponTrack track;
        track.weapon_id = in.unsigned_value<uint32_t>("weapon id");
        track.owner = in.unsigned_value<uint16_t>("owner");
        track.type = in.byte();
        track.level = in.byte();
        track.flags = in.byte();
        track.owner_frequency = in.unsigned_value<uint16_t>("owner frequency");
        track.segments = read_segments(in, frames);
        track.x = read_deltas<int32_t>(in, track.segments, "weapon x");
        track.y = read_deltas<int32_t>(in, track.segments, "weapon y");
        track.state = read_runs(in, covered(track.segments));
        uint8_t const end_kind = in.byte();
        if (end_kind != 0) {
            if (end_kind > death_clip::END_ENDED) {
                in.fail("an unknown end kind");
                return;
            }
            death_clip::ClipWeaponEnd end;
            end.end_kind = end_kind;
            end.tick = in.unsigned_value<uint32_t>("end tick");
            end.x = in.narrow<int32_t>(in.zigzag(), "end x");
            end.y = in.narrow<int32_t>(in.zigzag(), "end y");
            uint64_t const hit = in.varint();
            if (hit != 0) {
                end.event_kind = 1;
                end.hit_player = in.narrow<uint16_t>(static_cast<int64_t>(hit - 1), "hit ship");
            }
            track.end = end;
        }
        clip.weapons.push_back(std::move(track));
    }
}

void read_events(BlobReader& in, Clip& clip)
{
    uint64_t const count = in.varint();
    if (count == 0)
        return;
    if (count > MAX_DECODED_FRAMES) {
        in.fail("too many events");
        return;
    }
    auto const times = read_series<uint32_t>(in, count, "event time");
    auto const xs = read_series<uint16_t>(in, count, "event x");
    auto const ys = read_series<uint16_t>(in, count, "event y");
    auto const vxs = read_series<int16_t>(in, count, "event velocity x");
    auto const vys = read_series<int16_t>(in, count, "event velocity y");
    auto const rotations = read_runs(in, count);
    if (!in.ok())
        return;
    for (uint64_t i = 0; i < count; ++i)
        clip.events.push_back({ times[i], xs[i], ys[i], vxs[i], vys[i], rotations[i] });
}

}

base::Result<death_clip::Clip, std::string> decode_death_clip(std::span<uint8_t const> blob)
{
    BlobReader in(blob);
    for (uint8_t expected : death_clip::CLIP_MAGIC) {
        if (in.byte() != expected)
            return base::Unexpected(std::string("not a death clip: the magic differs"));
    }
    if (uint8_t const version = in.byte(); version != death_clip::CLIP_FORMAT_VERSION)
        return base::Unexpected(fmt::format("format version {} is not 2", version));
    Clip clip;
    clip.flags = in.byte();
    clip.own_id = in.unsigned_value<uint16_t>("own id");
    clip.own_name = in.text();
    clip.death_tick = in.unsigned_value<uint32_t>("death tick");
    clip.view_width = in.unsigned_value<uint32_t>("view width");
    clip.view_height = in.unsigned_value<uint32_t>("view height");
    uint64_t const frames = in.varint();
    if (frames > MAX_DECODED_FRAMES)
        in.fail("too many frames");
    if (frames > 0 && in.ok())
        clip.frame_ticks = read_series<uint32_t>(in, frames, "frame tick");
    read_death(in, clip);
    uint64_t const roster = in.varint();
    if (roster > MAX_DECODED_ITEMS)
        in.fail("too many roster entries");
    for (uint64_t i = 0; i < roster && in.ok(); ++i) {
        death_clip::ClipRosterEntry entry;
        entry.id = in.unsigned_value<uint16_t>("roster id");
        entry.name = in.text();
        entry.ship_index = in.byte();
        entry.frequency = in.unsigned_value<uint16_t>("roster frequency");
        clip.roster.push_back(std::move(entry));
    }
    read_own(in, clip, frames);
    read_ships(in, clip, frames);
    read_weapons(in, clip, frames);
    read_events(in, clip);
    if (in.ok() && !in.at_end())
        in.fail("bytes after the events");
    if (in.error())
        return base::Unexpected(*in.error());
    return clip;
}

}
