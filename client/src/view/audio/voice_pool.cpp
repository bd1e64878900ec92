// Source claims, voice handles and fades.
#include "audio/voice_pool.h"

#include "base/verify.h"

#include <algorithm>

namespace quellix::audio {

namespace {

// A handle keeps the source index in its low 8 bits and the slot's generation in the upper 24. For
// example, source 5 at generation 3 gives 3 << 8 | 5 = 773.
constexpr uint32_t INDEX_BITS = 8;
constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
/// Generations wrap within the 24 bits above the index, skipping 0 so that no live handle is 0.
constexpr uint32_t GENERATION_LIMIT = 1u << (32 - INDEX_BITS);

}

// Clamping to MAX_CAPACITY keeps every index within the handle's 8 index bits.
VoicePool::VoicePool(std::size_t capacity)
    : m_slots(std::min(capacity, MAX_CAPACITY))
{
    // Popped from the back: source 0 is taken first.
    for (std::size_t index = m_slots.size(); index > 0; --index)
        m_free.push_back(index - 1);
}

VoiceHandle VoicePool::handle_of(std::size_t index) const
{
    return { (m_slots[index].generation << INDEX_BITS) | static_cast<uint32_t>(index) };
}

void VoicePool::next_generation(Slot& slot)
{
    // After 2^24 - 1 the generation goes back to 1. The shift in handle_of therefore never loses
    // bits, and no handle is 0.
    slot.generation = slot.generation + 1 == GENERATION_LIMIT ? 1 : slot.generation + 1;
}

VoicePool::Claim VoicePool::take(std::size_t index, bool looping, std::optional<VoiceHandle> replaced)
{
    auto& slot = m_slots[index];
    // A free slot already got a new generation in release. A taken slot gets one here, so the
    // replaced handle stops matching in index_of.
    if (replaced)
        next_generation(slot);
    slot.busy = true;
    slot.looping = looping;
    // The rising start stamp tells queue entries apart. If the slot is retaken, its stamp is newer
    // and its old entry fails takeable.
    slot.started = m_next_start++;
    // Loops are not queued, so they cannot be taken until mark_ending queues them.
    if (!looping)
        queue_for_taking(index);
    return { index, handle_of(index), replaced };
}

void VoicePool::queue_for_taking(std::size_t index)
{
    m_oldest_first.push_back({ index, m_slots[index].started });
    // Entries of voices that have ended stay until they reach the front; past twice the capacity only the live
    // ones are kept, so the queue never grows with the number of sounds played.
    if (m_oldest_first.size() > 2 * m_slots.size()) {
        std::erase_if(m_oldest_first, [this](QueuedVoice const& queued) { return !takeable(queued); });
    }
}

bool VoicePool::takeable(QueuedVoice const& queued) const
{
    auto const& slot = m_slots[queued.index];
    return slot.busy && !slot.looping && slot.started == queued.started;
}

std::optional<VoicePool::Claim> VoicePool::claim(bool looping)
{
    if (!m_free.empty()) {
        std::size_t const index = m_free.back();
        m_free.pop_back();
        return take(index, looping, std::nullopt);
    }
    // Stale entries are dropped as they are popped. Each claim discards them until it reaches a
    // live one-shot, or the queue empties when every source holds a loop.
    while (!m_oldest_first.empty()) {
        QueuedVoice const oldest = m_oldest_first.front();
        m_oldest_first.pop_front();
        if (takeable(oldest))
            return take(oldest.index, looping, handle_of(oldest.index));
    }
    return std::nullopt;
}

std::optional<std::size_t> VoicePool::index_of(VoiceHandle voice) const
{
    std::size_t const index = voice.value & INDEX_MASK;
    // The whole handle is compared, so an old generation on the same index gives none.
    if (index >= m_slots.size() || !m_slots[index].busy || handle_of(index) != voice)
        return std::nullopt;
    return index;
}

void VoicePool::release(std::size_t index)
{
    QX_VERIFY(index < m_slots.size());
    auto& slot = m_slots[index];
    // Releasing a free slot does nothing, so its index is never pushed to m_free twice.
    if (!slot.busy)
        return;
    slot.busy = false;
    slot.looping = false;
    next_generation(slot);
    m_free.push_back(index);
}

void VoicePool::mark_ending(std::size_t index)
{
    QX_VERIFY(index < m_slots.size());
    auto& slot = m_slots[index];
    // A second call, or a call on a one-shot, returns early, so no source is queued twice.
    if (!slot.busy || !slot.looping)
        return;
    slot.looping = false;
    queue_for_taking(index);
}

void VoiceFades::start(
    std::size_t index, float from_db, float to_db, double now_ms, uint32_t duration_ms, bool stop_at_end)
{
    // Cancelling first keeps at most one fade per source.
    cancel(index);
    m_fades.push_back({ index, from_db, to_db, now_ms, static_cast<double>(duration_ms), stop_at_end });
}

void VoiceFades::cancel(std::size_t index)
{
    std::erase_if(m_fades, [index](Fade const& fade) { return fade.index == index; });
}

bool VoiceFades::active(std::size_t index) const
{
    return std::any_of(m_fades.begin(), m_fades.end(), [index](Fade const& fade) { return fade.index == index; });
}

void VoiceFades::advance(double now_ms, std::vector<Step>& steps)
{
    steps.clear();
    for (auto const& fade : m_fades) {
        // With zero duration the fade jumps to its end. For example, starting at 100 ms over 200
        // ms, at 200 ms done is 0.5, and -30 to 0 dB gives -15 dB.
        double const done
            = fade.duration_ms <= 0.0 ? 1.0 : std::clamp((now_ms - fade.start_ms) / fade.duration_ms, 0.0, 1.0);
        float const volume = fade.from_db + static_cast<float>(done) * (fade.to_db - fade.from_db);
        steps.push_back({ fade.index, volume, done >= 1.0 && fade.stop_at_end });
    }
    // A fade is removed only after the step above gave its final volume and stop flag.
    std::erase_if(m_fades, [now_ms](Fade const& fade) { return now_ms - fade.start_ms >= fade.duration_ms; });
}

}
