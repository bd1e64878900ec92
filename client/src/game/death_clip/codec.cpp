// The death clip's encoder: varints, zigzag, segment tables, delta and delta-of-delta tracks with run marks, byte
// runs, and the blob's fixed order of sections.
#include "death_clip/codec.h"

#include <algorithm>

namespace quellix::death_clip {

namespace {

/// Marks a run of unchanged deltas; a written change of delta is never 0, so it cannot be mistaken for one.
constexpr uint8_t RUN_MARK = 0x00;

// Writes seven bits per byte, low bits first, with the high bit set on every byte but the last:
// 300 becomes 0xAC 0x02.
void write_varint(std::vector<uint8_t>& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so small values of either sign stay short as varints.
void write_zigzag(std::vector<uint8_t>& out, int64_t value)
{
    // In unsigned arithmetic: shifting a negative value left is not defined for signed types.
    auto const bits = static_cast<uint64_t>(value);
    auto const sign = value < 0 ? ~uint64_t { 0 } : uint64_t { 0 };
    write_varint(out, (bits << 1) ^ sign);
}

// The length comes first as a varint, then the raw bytes, with no terminator.
void write_text(std::vector<uint8_t>& out, std::string const& text)
{
    write_varint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Called only with repeats >= 1, so storing repeats - 1 never underflows and a single repeat costs
// one byte.
void write_run_mark(std::vector<uint8_t>& out, uint64_t repeats)
{
    out.push_back(RUN_MARK);
    write_varint(out, repeats - 1);
}

// One segment of a delta track: `values` are its values, widened to 64 bits by their own type's rule (sign
// extension for signed columns, zero extension for unsigned ones), so no difference can overflow.
template <typename T>
void write_delta_segment(std::vector<uint8_t>& out, std::span<T const> values)
{
    if (values.empty())
        return;
    // The first value is written whole and the first delta as is; later values carry only the
    // change of delta.
    write_zigzag(out, static_cast<int64_t>(values[0]));
    if (values.size() == 1)
        return;
    int64_t previous_delta = static_cast<int64_t>(values[1]) - static_cast<int64_t>(values[0]);
    write_zigzag(out, previous_delta);
    uint64_t repeats = 0;
    for (std::size_t i = 2; i < values.size(); ++i) {
        int64_t const delta = static_cast<int64_t>(values[i]) - static_cast<int64_t>(values[i - 1]);
        if (delta == previous_delta) {
            ++repeats;
            continue;
        }
        // Example: values 10, 12, 14, 16, 19 write zigzag(10)=20 and zigzag(2)=4, then two repeats
        // of delta 2 as mark 0x00 with varint 1, then zigzag(3-2)=2.
        if (repeats != 0) {
            write_run_mark(out, repeats);
            repeats = 0;
        }
        // The change of delta is nonzero here and zigzag keeps it nonzero, so its varint's first
        // byte can never equal RUN_MARK.
        write_zigzag(out, delta - previous_delta);
        previous_delta = delta;
    }
    if (repeats != 0)
        write_run_mark(out, repeats);
}

// Each segment starts a fresh delta chain. A segment longer than the values left is cut to what
// remains, and used never passes values.size().
template <typename T>
void write_delta_columns(std::vector<uint8_t>& out, std::span<ClipSegment const> segments, std::span<T const> values)
{
    std::size_t used = 0;
    for (auto const& segment : segments) {
        std::size_t const length = std::min<std::size_t>(segment.length, values.size() - used);
        write_delta_segment(out, values.subspan(used, length));
        used += length;
    }
}

// A column without a segment table: one segment over all its values.
template <typename T>
void write_delta_series(std::vector<uint8_t>& out, std::span<T const> values)
{
    write_delta_segment(out, values);
}

// Copies one field of each record into a contiguous vector, so that field can be encoded as its
// own column.
template <typename Record, typename Field>
std::vector<Field> column_of(std::vector<Record> const& records, Field Record::*field)
{
    std::vector<Field> column;
    column.reserve(records.size());
    for (auto const& record : records)
        column.push_back(record.*field);
    return column;
}

// A presence byte of 0 or 1 comes first; the hit margin carries a presence byte of its own.
void write_death(std::vector<uint8_t>& out, std::optional<ClipDeath> const& death)
{
    if (!death) {
        out.push_back(0);
        return;
    }
    out.push_back(1);
    write_varint(out, death->hit_tick);
    write_varint(out, death->killer);
    out.push_back(death->weapon_type);
    out.push_back(death->level);
    out.push_back(death->weapon_flags);
    write_varint(out, death->weapon_serial);
    write_varint(out, death->weapon_spawn_tick);
    write_zigzag(out, death->weapon_x);
    write_zigzag(out, death->weapon_y);
    write_zigzag(out, death->own_x);
    write_zigzag(out, death->own_y);
    out.push_back(death->contact);
    if (death->hit_margin) {
        out.push_back(1);
        write_zigzag(out, *death->hit_margin);
    } else {
        out.push_back(0);
    }
}

// Every delta column shares the same segment table, which is written once before them.
void write_own_track(std::vector<uint8_t>& out, ClipOwnTrack const& own)
{
    write_segment_table(out, own.segments);
    write_delta_tracks(out, own.segments, own.x);
    write_delta_tracks(out, own.segments, own.y);
    write_delta_tracks(out, own.segments, own.velocity_x);
    write_delta_tracks(out, own.segments, own.velocity_y);
    write_delta_tracks(out, own.segments, own.energy);
    write_byte_runs(out, own.rotation);
    write_byte_runs(out, own.status);
    write_byte_runs(out, own.dead);
}

void write_ship_track(std::vector<uint8_t>& out, ClipShipTrack const& track)
{
    write_varint(out, track.id);
    write_segment_table(out, track.segments);
    write_delta_tracks(out, track.segments, track.x);
    write_delta_tracks(out, track.segments, track.y);
    write_byte_runs(out, track.rotation);
    write_byte_runs(out, track.status);
    write_byte_runs(out, track.age);
    write_byte_runs(out, track.exploding);
}

void write_weapon_track(std::vector<uint8_t>& out, ClipWeaponTrack const& track)
{
    write_varint(out, track.weapon_id);
    write_varint(out, track.owner);
    out.push_back(track.type);
    out.push_back(track.level);
    out.push_back(track.flags);
    write_varint(out, track.owner_frequency);
    write_segment_table(out, track.segments);
    write_delta_tracks(out, track.segments, track.x);
    write_delta_tracks(out, track.segments, track.y);
    write_byte_runs(out, track.state);
    // With no end, a single 0 byte follows the state runs.
    if (!track.end) {
        out.push_back(0);
        return;
    }
    auto const& end = *track.end;
    out.push_back(end.end_kind);
    write_varint(out, end.tick);
    write_zigzag(out, end.x);
    write_zigzag(out, end.y);
    // The hit ship's id is shifted by one so that 0 can say "no ship".
    write_varint(out, end.event_kind == 1 ? uint64_t { end.hit_player } + 1 : 0);
}

// Past the count nothing is written for an empty list, since the columns would all be empty.
void write_events(std::vector<uint8_t>& out, std::vector<ClipEvent> const& events)
{
    write_varint(out, events.size());
    if (events.empty())
        return;
    // Each column is a single segment over all events, and the temporary vector lives until the
    // end of this statement.
    write_delta_series(out, std::span<uint32_t const>(column_of(events, &ClipEvent::time)));
    write_delta_series(out, std::span<uint16_t const>(column_of(events, &ClipEvent::x)));
    write_delta_series(out, std::span<uint16_t const>(column_of(events, &ClipEvent::y)));
    write_delta_series(out, std::span<int16_t const>(column_of(events, &ClipEvent::velocity_x)));
    write_delta_series(out, std::span<int16_t const>(column_of(events, &ClipEvent::velocity_y)));
    write_byte_runs(out, column_of(events, &ClipEvent::rotation));
}

}

// Each segment is stored as its gap from the end of the previous one plus its length: segments (5,
// 3) and (10, 2) write 2, 5, 3, 2, 2.
void write_segment_table(std::vector<uint8_t>& out, std::span<ClipSegment const> segments)
{
    write_varint(out, segments.size());
    uint64_t previous_end = 0;
    for (auto const& segment : segments) {
        // Segments ascend, so the gap is never negative; the subtraction stays in 64 bits regardless.
        write_varint(out, segment.start - previous_end);
        write_varint(out, segment.length);
        // Computed in 64 bits, so start + length cannot wrap in the field's own type.
        previous_end = uint64_t { segment.start } + segment.length;
    }
}

void write_delta_tracks(
    std::vector<uint8_t>& out, std::span<ClipSegment const> segments, std::span<int32_t const> values)
{
    write_delta_columns(out, segments, values);
}

// Each run is written as its length, then the byte: 7, 7, 7, 2 becomes 3, 7, 1, 2. No count
// precedes the runs, and an empty span writes nothing.
void write_byte_runs(std::vector<uint8_t>& out, std::span<uint8_t const> bytes)
{
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = start + 1;
        while (end < bytes.size() && bytes[end] == bytes[start])
            ++end;
        write_varint(out, end - start);
        out.push_back(bytes[start]);
        start = end;
    }
}

// The sections are written in a fixed order (header, frames, death, roster, own track, ships,
// weapons, events), and reading them back depends on exactly this order.
std::vector<uint8_t> encode_death_clip(Clip const& clip)
{
    std::vector<uint8_t> out;
    // Reserving up front keeps most clips from reallocating while the sections are appended.
    out.reserve(CLIP_INITIAL_CAPACITY);
    out.insert(out.end(), std::begin(CLIP_MAGIC), std::end(CLIP_MAGIC));
    out.push_back(CLIP_FORMAT_VERSION);
    out.push_back(clip.flags);
    write_varint(out, clip.own_id);
    write_text(out, clip.own_name);
    write_varint(out, clip.death_tick);
    write_varint(out, clip.view_width);
    write_varint(out, clip.view_height);
    // The frame count is always written; the tick series follows only when there are frames.
    write_varint(out, clip.frame_ticks.size());
    if (!clip.frame_ticks.empty())
        write_delta_series(out, std::span<uint32_t const>(clip.frame_ticks));
    write_death(out, clip.death);
    write_varint(out, clip.roster.size());
    for (auto const& entry : clip.roster) {
        write_varint(out, entry.id);
        write_text(out, entry.name);
        out.push_back(entry.ship_index);
        write_varint(out, entry.frequency);
    }
    write_own_track(out, clip.own);
    write_varint(out, clip.ships.size());
    for (auto const& track : clip.ships)
        write_ship_track(out, track);
    write_varint(out, clip.weapons.size());
    for (auto const& track : clip.weapons)
        write_weapon_track(out, track);
    write_events(out, clip.events);
    return out;
}

}
