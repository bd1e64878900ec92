// The bookkeeping of an output with a fixed number of sources: which source plays which voice handle, which
// source a new sound takes, and the volume fades in progress. Plain logic with time as a parameter, so it is
// tested without a device.
#pragma once

#include "audio/audio_output.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace quellix::audio {

/// The sources of an output and the voices on them. A burst of sounds never makes more sources: past the
/// capacity a new sound takes the source of the oldest one-shot, which is cut off if it still plays (the newest
/// sounds of a battle matter more than the tails of old ones; the engine releases ended sounds every frame, so
/// the oldest has usually ended). Loops are never taken.
class VoicePool {
public:
    /// At most 256 sources: the handle keeps the source in its low byte.
    static constexpr std::size_t MAX_CAPACITY = 256;

    explicit VoicePool(std::size_t capacity);

    struct Claim {
        std::size_t index { 0 };
        VoiceHandle voice;
        /// The voice whose source was taken while it still played; its sound must be stopped first.
        std::optional<VoiceHandle> replaced;
    };

    /// A source for a new voice: a free one, else the oldest one-shot's. None when every source holds a loop.
    std::optional<Claim> claim(bool looping);
    /// The source of a voice still on it; none once it was released or its source was taken.
    std::optional<std::size_t> index_of(VoiceHandle voice) const;
    /// Frees the source; its voice's handle is stopped from now on.
    void release(std::size_t index);
    /// A loop that is fading out counts as a one-shot: its source may be taken.
    void mark_ending(std::size_t index);

private:
    struct Slot {
        uint32_t generation { 1 };
        bool busy { false };
        bool looping { false };
        uint64_t started { 0 };
    };
    /// A one-shot in start order; stale once its source was released or taken since.
    struct QueuedVoice {
        std::size_t index;
        uint64_t started;
    };
    VoiceHandle handle_of(std::size_t index) const;
    static void next_generation(Slot& slot);
    Claim take(std::size_t index, bool looping, std::optional<VoiceHandle> replaced);
    void queue_for_taking(std::size_t index);
    bool takeable(QueuedVoice const& queued) const;

    std::vector<Slot> m_slots;
    std::vector<std::size_t> m_free;
    std::deque<QueuedVoice> m_oldest_first;
    uint64_t m_next_start { 0 };
};

/// The volume fades and ramps in progress, one per source at most, each linear in decibels.
class VoiceFades {
public:
    /// From `from_db` to `to_db` over `duration_ms` from `now_ms`; `stop_at_end` stops the source when it is
    /// done. Replaces any fade of the source.
    void start(std::size_t index, float from_db, float to_db, double now_ms, uint32_t duration_ms, bool stop_at_end);
    void cancel(std::size_t index);
    bool active(std::size_t index) const;
    bool empty() const { return m_fades.empty(); }

    struct Step {
        std::size_t index;
        float volume_db;
        /// The fade is done and asked for the source to stop.
        bool stop;
    };
    /// The volume of every fading source at `now_ms`, into `steps` (emptied first); finished fades end.
    void advance(double now_ms, std::vector<Step>& steps);

private:
    struct Fade {
        std::size_t index;
        float from_db;
        float to_db;
        double start_ms;
        double duration_ms;
        bool stop_at_end;
    };
    std::vector<Fade> m_fades;
};

}
