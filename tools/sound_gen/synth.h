// The sound generator's building blocks: oscillators, seeded noise, filters, envelopes, and the finishing steps
// that turn a raw signal into a clip without clicks (DC removed, faded in and out, or made to loop seamlessly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellix::sound_gen {

inline constexpr int SAMPLE_RATE = 44100;
inline constexpr double PI = 3.14159265358979323846;
inline constexpr double TAU = 2.0 * PI;

using Samples = std::vector<float>;

/// Frames in `seconds` of sound.
std::size_t frames_for(double seconds);

/// The time of frame `index`, in seconds.
inline double time_at(std::size_t index) { return static_cast<double>(index) / SAMPLE_RATE; }

/// White noise from a fixed seed, so that every build writes the same files.
class Noise {
public:
    explicit Noise(uint32_t seed)
        : m_state(seed == 0 ? 0x9E3779B9u : seed)
    {
    }
    /// A value in [-1, 1).
    double white();

private:
    uint32_t m_state;
};

/// A phase accumulator with the usual waveforms; the square and saw are band-limited (polyBLEP), so high
/// notes do not alias into a hiss.
class Oscillator {
public:
    explicit Oscillator(double phase = 0.0)
        : m_phase(phase)
    {
    }
    double sine(double frequency);
    double saw(double frequency);
    double square(double frequency);
    double triangle(double frequency);

private:
    double advance(double frequency);
    double m_phase;
};

/// One-pole low-pass filter.
class LowPass {
public:
    double process(double input, double cutoff_hz);

private:
    double m_state { 0.0 };
};

/// The state-variable filter of the trapezoidal integrator kind: stable while its cutoff moves every sample.
class StateVariableFilter {
public:
    struct Outputs {
        double low;
        double band;
        double high;
    };
    /// `resonance` is 1/Q: 2 is very damped, 0.1 rings.
    Outputs process(double input, double cutoff_hz, double resonance);

private:
    double m_ic1 { 0.0 };
    double m_ic2 { 0.0 };
};

/// A quick rise of `attack` seconds, then an exponential fall with time constant `decay`.
double attack_decay(double t, double attack, double decay);

/// A glide from `from` to `to` over `duration` seconds along an exponential curve (musical pitch sweeps); holds
/// `to` afterwards.
double glide(double from, double to, double t, double duration);

/// Linear interpolation.
inline double lerp(double from, double to, double amount) { return from + (to - from) * amount; }

/// The frequency of a note `semitones` above (or below) `base`.
double semitones(double base, double semitones);

/// Adds `source` x `gain` into `into` from frame `offset`, growing `into` when needed.
void mix_into(Samples& into, Samples const& source, std::size_t offset, double gain = 1.0);

/// The last step for a sound played once: removes DC and rumble below 20 Hz, fades the first 3 ms in and the
/// last 20 ms out along a raised cosine (so the clip starts and ends at exactly zero), and scales its peak to
/// `peak`.
void finish_one_shot(Samples& samples, double peak);

/// The last step for a loop: `rendered` holds the loop's `loop_frames` and at least 50 ms more of the same
/// signal; the extra tail is cross-faded into the start, so the end flows into the start without a step. DC is
/// removed and the peak scaled to `peak`. Tonal parts loop exactly when they complete whole cycles in the loop.
Samples finish_loop(Samples rendered, std::size_t loop_frames, double peak);

/// The frames of the extra tail that `finish_loop` needs.
std::size_t loop_tail_frames();

}
