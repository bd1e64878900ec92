// A sound file as the sound bank reads it from the game folder, where anything may have been put: any bytes
// through its decoding. Nothing may crash; only FLAC and RIFF WAVE files reach the decoding library; a clip that
// comes out lies within the bank's limits of channels, rate and length; and no file makes the decoding hold more
// than the clip's cap and the library's own working memory.
//
// Input: the file's bytes.
#include "audio/sound_bank.h"
#include "support/fuzz_target.h"
#include "support/heap_peak.h"

namespace quellix::fuzz {

namespace {

// The largest clip (its samples, reserved by the header's claim, and the chunk read into), with room for what
// the library keeps while it decodes: a FLAC block of up to 65535 frames in eight channels of 32 bits, twice.
constexpr std::size_t MAX_DECODING_BYTES = 2 * audio::MAX_CLIP_FRAMES * audio::MAX_CLIP_CHANNELS * sizeof(int16_t)
    + 2 * 65535 * 8 * sizeof(int32_t) + (1u << 20);

}

QUELLIX_FUZZ_TARGET(sound_bank)
{
    std::string_view const bytes(reinterpret_cast<char const*>(input.data()), input.size());
    HeapPeak const heap;
    {
        auto const clip = audio::decode_sound(bytes);
        if (clip) {
            FUZZ_CHECK(clip->channels >= 1 && clip->channels <= audio::MAX_CLIP_CHANNELS);
            FUZZ_CHECK(clip->sample_rate >= audio::MIN_CLIP_SAMPLE_RATE);
            FUZZ_CHECK(clip->sample_rate <= audio::MAX_CLIP_SAMPLE_RATE);
            FUZZ_CHECK(clip->frames() >= 1 && clip->frames() <= audio::MAX_CLIP_FRAMES);
            FUZZ_CHECK(clip->samples.size() == clip->frames() * clip->channels);
        } else {
            FUZZ_CHECK(!clip.error().empty());
            if (audio::sound_file_format(bytes) == audio::SoundFileFormat::Other)
                FUZZ_CHECK(clip.error() == audio::NOT_A_SOUND_FILE);
        }
    }
    FUZZ_CHECK(heap.peak_bytes() <= MAX_DECODING_BYTES + input.size());
}

}
