// The generated stand-in sounds as the bank decodes them: short, without clicks, DC or clipping, loops that flow
// into themselves, and each family sounding like what it names.
#include "audio/sound_bank.h"

#include "platform/file_io.h"
#include "recipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>

namespace quellix::audio {
namespace {

using sound::SoundId;

struct ClipMeasures {
    double seconds { 0.0 };
    double peak { 0.0 };
    double mean { 0.0 };
    double rms { 0.0 };
    double first { 0.0 };
    double last { 0.0 };
    /// Time until the clip first reaches a tenth of its peak.
    double onset_seconds { 0.0 };
    /// Zero crossings per second over two: the pitch of a tone, the brightness of a noise.
    double brightness_hz { 0.0 };
    /// The step and the bend from the last frame into the first, and the largest of each inside the clip.
    double wrap_step { 0.0 };
    double largest_step { 0.0 };
    double wrap_bend { 0.0 };
    double largest_bend { 0.0 };
    /// Loudness of the first half over the second.
    double halves_ratio { 0.0 };
};

std::ostream& operator<<(std::ostream& out, ClipMeasures const& m)
{
    return out << m.seconds << " s, peak " << m.peak << ", mean " << m.mean << ", rms " << m.rms << ", ends " << m.first
               << " / " << m.last << ", onset " << m.onset_seconds << " s, brightness " << m.brightness_hz
               << " Hz, wrap step " << m.wrap_step << " of " << m.largest_step << ", bend " << m.wrap_bend << " of "
               << m.largest_bend << ", halves " << m.halves_ratio;
}

struct DecodedSound {
    SoundClip clip;
    std::vector<double> values;
    ClipMeasures measures;
};

ClipMeasures measure_clip(std::vector<double> const& x, uint32_t sample_rate)
{
    ClipMeasures m;
    std::size_t const n = x.size();
    m.seconds = static_cast<double>(n) / sample_rate;
    double sum = 0.0;
    double squares = 0.0;
    double first_half = 0.0;
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        m.peak = std::max(m.peak, std::abs(x[i]));
        sum += x[i];
        squares += x[i] * x[i];
        if (i < n / 2)
            first_half += x[i] * x[i];
        if (i > 0) {
            crossings += (x[i - 1] < 0.0) != (x[i] < 0.0) ? 1 : 0;
            m.largest_step = std::max(m.largest_step, std::abs(x[i] - x[i - 1]));
        }
        if (i > 1)
            m.largest_bend = std::max(m.largest_bend, std::abs(x[i] - 2.0 * x[i - 1] + x[i - 2]));
    }
    m.mean = sum / static_cast<double>(n);
    m.rms = std::sqrt(squares / static_cast<double>(n));
    m.first = x.front();
    m.last = x.back();
    auto const onset = std::find_if(x.begin(), x.end(), [&](double v) { return std::abs(v) >= 0.1 * m.peak; });
    m.onset_seconds = static_cast<double>(onset - x.begin()) / sample_rate;
    m.brightness_hz = static_cast<double>(crossings) / 2.0 / m.seconds;
    m.wrap_step = std::abs(x.front() - x.back());
    m.wrap_bend = std::abs(x.front() - 2.0 * x[n - 1] + x[n - 2]);
    double const second_half = squares - first_half;
    m.halves_ratio = second_half > 0.0 ? std::sqrt(first_half / second_half) : 0.0;
    return m;
}

// Every generated sound, decoded once for the whole program.
std::map<SoundId, DecodedSound> const& generated_sounds()
{
    static std::map<SoundId, DecodedSound> const sounds = [] {
        std::map<SoundId, DecodedSound> decoded;
        for (std::size_t index = 0; index < sound::SOUND_CLIP_COUNT; ++index) {
            auto const id = static_cast<SoundId>(index);
            auto const bytes = platform::read_file(
                std::filesystem::path(QUELLIX_SOUNDS_DIR) / sound::sound_file_name(id), MAX_SOUND_FILE_BYTES);
            if (!bytes)
                continue;
            auto clip = decode_sound(*bytes);
            if (!clip)
                continue;
            std::vector<double> values;
            for (int16_t const sample : clip->samples)
                values.push_back(sample / 32768.0);
            auto measures = measure_clip(values, clip->sample_rate);
            decoded.emplace(id, DecodedSound { std::move(*clip), std::move(values), measures });
        }
        return decoded;
    }();
    return sounds;
}

TEST(StandInSounds, EveryClipIsShortCleanAndStartsAtOnce)
{
    auto const& sounds = generated_sounds();
    ASSERT_EQ(sounds.size(), sound::SOUND_CLIP_COUNT);
    for (auto const& [id, sound] : sounds) {
        auto const& m = sound.measures;
        SCOPED_TRACE(testing::Message() << sound::sound_name(id) << ": " << m);
        EXPECT_EQ(sound.clip.channels, 1u);
        EXPECT_EQ(sound.clip.sample_rate, 44100u);
        EXPECT_GE(m.seconds, 0.1);
        EXPECT_LE(m.seconds, 2.5);
        // Loud enough to hear, never at full scale (no clipping), no offset.
        EXPECT_GE(m.peak, 0.4);
        EXPECT_LE(m.peak, 0.9);
        EXPECT_GE(m.rms, 0.05);
        EXPECT_LT(std::abs(m.mean), 0.002);
        if (sound_gen::is_loop_sound(id)) {
            // A loop plays end to start: no step or bend there beyond what the clip has inside, and an even level.
            EXPECT_LE(m.wrap_step, m.largest_step);
            EXPECT_LE(m.wrap_bend, m.largest_bend);
            EXPECT_GT(m.halves_ratio, 0.8);
            EXPECT_LT(m.halves_ratio, 1.25);
        } else {
            // A one-shot starts and ends at silence (no click), and is heard at once.
            EXPECT_EQ(m.first, 0.0);
            EXPECT_EQ(m.last, 0.0);
            EXPECT_LE(m.onset_seconds, 0.02);
        }
    }
}

TEST(StandInSounds, EachFamilySoundsLikeWhatItNames)
{
    auto const& sounds = generated_sounds();
    ASSERT_EQ(sounds.size(), sound::SOUND_CLIP_COUNT);
    struct Family {
        char const* name;
        std::vector<SoundId> members;
        double shortest_seconds;
        double longest_seconds;
        double dullest_hz;
        double brightest_hz;
    };
    Family const families[] = {
        // Shots are short and bright.
        { "guns", { SoundId::Gun1, SoundId::Gun2, SoundId::Gun3, SoundId::Gun4 }, 0.1, 0.3, 900.0, 4000.0 },
        { "bursts and decoys", { SoundId::Burst, SoundId::Decoy }, 0.1, 0.4, 900.0, 4000.0 },
        // Launches are a little longer, and deeper.
        { "bombs",
            { SoundId::Bomb1, SoundId::Bomb2, SoundId::Bomb3, SoundId::Bomb4, SoundId::EBomb1, SoundId::EBomb2,
                SoundId::EBomb3, SoundId::EBomb4, SoundId::Mine1, SoundId::Mine2, SoundId::Mine3, SoundId::Mine4 },
            0.2, 0.6, 300.0, 2000.0 },
        // Explosions are long and dark.
        { "explosions", { SoundId::Explode0, SoundId::Explode1, SoundId::Explode2, SoundId::EBombEx }, 0.45, 1.5, 200.0,
            1300.0 },
        { "big explosions", { SoundId::Explode1, SoundId::Explode2, SoundId::Thor }, 0.8, 1.5, 200.0, 1300.0 },
        // Bumps are short low knocks.
        { "bumps", { SoundId::Bounce, SoundId::Brick }, 0.1, 0.3, 50.0, 600.0 },
        // The engine loops: the idle hum lowest, the afterburner and the rocket roaring.
        { "hum", { SoundId::Hum }, 1.0, 1.0, 50.0, 200.0 },
        { "engine", { SoundId::Rev }, 1.0, 1.0, 150.0, 800.0 },
        { "roars", { SoundId::Thrust, SoundId::Rocket2 }, 1.0, 1.0, 1000.0, 4000.0 },
        // Chat bongs ring for a while.
        { "bongs",
            { SoundId::Bong2, SoundId::Bong26, SoundId::Bong30, SoundId::Bong50, SoundId::Bong51, SoundId::Bong52,
                SoundId::Bong70, SoundId::Bong71, SoundId::Bong72, SoundId::Bong91, SoundId::Bong92, SoundId::Bong93 },
            0.5, 1.3, 150.0, 1500.0 },
        // Fanfares are the longest one-shots.
        { "fanfares", { SoundId::Goal, SoundId::Victory }, 1.2, 2.5, 300.0, 2000.0 },
    };
    for (auto const& family : families) {
        for (auto const id : family.members) {
            auto const& m = sounds.at(id).measures;
            SCOPED_TRACE(testing::Message() << family.name << ", " << sound::sound_name(id) << ": " << m);
            EXPECT_GE(m.seconds, family.shortest_seconds);
            EXPECT_LE(m.seconds, family.longest_seconds);
            EXPECT_GE(m.brightness_hz, family.dullest_hz);
            EXPECT_LE(m.brightness_hz, family.brightest_hz);
        }
    }
    // A weapon's higher levels last longer; the twelve chat bongs are twelve different pitches.
    for (auto const first : { SoundId::Gun1, SoundId::Bomb1, SoundId::Mine1, SoundId::EBomb1 }) {
        for (int level = 1; level < 4; ++level) {
            auto const lower = static_cast<SoundId>(static_cast<int>(first) + level - 1);
            auto const higher = static_cast<SoundId>(static_cast<int>(first) + level);
            SCOPED_TRACE(sound::sound_name(higher));
            EXPECT_GT(sounds.at(higher).measures.seconds, sounds.at(lower).measures.seconds);
        }
    }
    std::vector<double> pitches;
    for (auto id = static_cast<int>(SoundId::Bong2); id <= static_cast<int>(SoundId::Bong93); ++id)
        pitches.push_back(sounds.at(static_cast<SoundId>(id)).measures.brightness_hz);
    std::sort(pitches.begin(), pitches.end());
    for (std::size_t i = 1; i < pitches.size(); ++i)
        EXPECT_GT(pitches[i], pitches[i - 1] * 1.03) << pitches[i - 1] << " and " << pitches[i];
    // No two sounds are the same clip.
    for (auto a = sounds.begin(); a != sounds.end(); ++a) {
        for (auto b = std::next(a); b != sounds.end(); ++b)
            EXPECT_NE(a->second.values, b->second.values)
                << sound::sound_name(a->first) << " and " << sound::sound_name(b->first);
    }
}

}
}
