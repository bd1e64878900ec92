// Oscillators, noise, filters, envelopes and the finishing steps of the sound generator.
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace quellix::sound_gen {

namespace {

constexpr double ONE_SHOT_FADE_IN_SECONDS = 0.003;
constexpr double ONE_SHOT_FADE_OUT_SECONDS = 0.020;
constexpr double LOOP_CROSSFADE_SECONDS = 0.050;
constexpr double DC_CUTOFF_HZ = 20.0;

// The correction a band-limited step needs around a discontinuity of the phase (polyBLEP).
double poly_blep(double phase, double increment)
{
    if (phase < increment) {
        double const t = phase / increment;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - increment) {
        double const t = (phase - 1.0) / increment;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double raised_cosine(double amount) { return 0.5 - 0.5 * std::cos(PI * std::clamp(amount, 0.0, 1.0)); }

void scale_peak(Samples& samples, double peak)
{
    float highest = 0.0f;
    for (float const sample : samples)
        highest = std::max(highest, std::abs(sample));
    if (highest <= 0.0f)
        return;
    auto const gain = static_cast<float>(peak / highest);
    for (float& sample : samples)
        sample *= gain;
}

double mean_of(Samples const& samples)
{
    double sum = 0.0;
    for (float const sample : samples)
        sum += sample;
    return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

}

std::size_t frames_for(double seconds) { return static_cast<std::size_t>(std::lround(seconds * SAMPLE_RATE)); }

double Noise::white()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return static_cast<double>(m_state) / 2147483648.0 - 1.0;
}

double Oscillator::advance(double frequency)
{
    double const phase = m_phase;
    m_phase += frequency / SAMPLE_RATE;
    m_phase -= std::floor(m_phase);
    return phase;
}

double Oscillator::sine(double frequency) { return std::sin(TAU * advance(frequency)); }

double Oscillator::saw(double frequency)
{
    double const increment = std::min(std::abs(frequency) / SAMPLE_RATE, 0.5);
    double const phase = advance(frequency);
    return 2.0 * phase - 1.0 - poly_blep(phase, increment);
}

double Oscillator::square(double frequency)
{
    double const increment = std::min(std::abs(frequency) / SAMPLE_RATE, 0.5);
    double const phase = advance(frequency);
    double value = phase < 0.5 ? 1.0 : -1.0;
    value += poly_blep(phase, increment);
    double shifted = phase + 0.5;
    shifted -= std::floor(shifted);
    value -= poly_blep(shifted, increment);
    return value;
}

double Oscillator::triangle(double frequency)
{
    double const phase = advance(frequency);
    return 1.0 - 4.0 * std::abs(phase - 0.5);
}

double LowPass::process(double input, double cutoff_hz)
{
    double const coefficient = 1.0 - std::exp(-TAU * std::max(cutoff_hz, 1.0) / SAMPLE_RATE);
    m_state += coefficient * (input - m_state);
    return m_state;
}

StateVariableFilter::Outputs StateVariableFilter::process(double input, double cutoff_hz, double resonance)
{
    double const nyquist_guard = 0.45 * SAMPLE_RATE;
    double const g = std::tan(PI * std::clamp(cutoff_hz, 10.0, nyquist_guard) / SAMPLE_RATE);
    double const k = resonance;
    double const a1 = 1.0 / (1.0 + g * (g + k));
    double const a2 = g * a1;
    double const a3 = g * a2;
    double const v3 = input - m_ic2;
    double const v1 = a1 * m_ic1 + a2 * v3;
    double const v2 = m_ic2 + a2 * m_ic1 + a3 * v3;
    m_ic1 = 2.0 * v1 - m_ic1;
    m_ic2 = 2.0 * v2 - m_ic2;
    return { v2, v1, input - k * v1 - v2 };
}

double attack_decay(double t, double attack, double decay)
{
    if (t < attack)
        return raised_cosine(t / attack);
    return std::exp(-(t - attack) / decay);
}

double glide(double from, double to, double t, double duration)
{
    double const amount = std::clamp(t / duration, 0.0, 1.0);
    return from * std::pow(to / from, amount);
}

double semitones(double base, double steps) { return base * std::pow(2.0, steps / 12.0); }

void mix_into(Samples& into, Samples const& source, std::size_t offset, double gain)
{
    if (into.size() < offset + source.size())
        into.resize(offset + source.size(), 0.0f);
    for (std::size_t i = 0; i < source.size(); ++i)
        into[offset + i] += static_cast<float>(source[i] * gain);
}

void finish_one_shot(Samples& samples, double peak)
{
    if (samples.empty())
        return;
    // Rumble below hearing costs headroom and shows as a slow drift; a one-pole high-pass takes it out.
    LowPass rumble;
    for (float& sample : samples)
        sample -= static_cast<float>(rumble.process(sample, DC_CUTOFF_HZ));
    std::size_t const count = samples.size();
    std::size_t const fade_in = std::min(frames_for(ONE_SHOT_FADE_IN_SECONDS), count / 4);
    std::size_t const fade_out = std::min(frames_for(ONE_SHOT_FADE_OUT_SECONDS), count / 4);
    for (std::size_t i = 0; i < fade_in; ++i)
        samples[i] *= static_cast<float>(raised_cosine(static_cast<double>(i) / static_cast<double>(fade_in)));
    for (std::size_t i = 0; i < fade_out; ++i) {
        double const remaining = static_cast<double>(i) / static_cast<double>(fade_out);
        samples[count - 1 - i] *= static_cast<float>(raised_cosine(remaining));
    }
    // What offset is left goes out under a window that is zero at both ends, so the clip still starts and ends
    // at exactly zero.
    double const offset = mean_of(samples);
    double window_sum = 0.0;
    std::vector<double> window(count);
    for (std::size_t i = 0; i < count; ++i) {
        window[i] = std::sin(PI * static_cast<double>(i) / static_cast<double>(count - 1));
        window_sum += window[i];
    }
    if (window_sum > 0.0) {
        double const scale = offset * static_cast<double>(count) / window_sum;
        for (std::size_t i = 0; i < count; ++i)
            samples[i] -= static_cast<float>(scale * window[i]);
    }
    samples.front() = 0.0f;
    samples.back() = 0.0f;
    scale_peak(samples, peak);
}

std::size_t loop_tail_frames() { return frames_for(LOOP_CROSSFADE_SECONDS); }

Samples finish_loop(Samples rendered, std::size_t loop_frames, double peak)
{
    std::size_t const tail = loop_tail_frames();
    rendered.resize(std::max(rendered.size(), loop_frames + tail), 0.0f);
    Samples loop(rendered.begin(), rendered.begin() + static_cast<std::ptrdiff_t>(loop_frames));
    // Frame 0 takes over from the rendered frame just past the loop's end, which follows its last frame without
    // a step; over the tail the start fades back to its own signal.
    for (std::size_t i = 0; i < tail; ++i) {
        double const own = raised_cosine(static_cast<double>(i) / static_cast<double>(tail));
        loop[i] = static_cast<float>(own * rendered[i] + (1.0 - own) * rendered[loop_frames + i]);
    }
    auto const offset = static_cast<float>(mean_of(loop));
    for (float& sample : loop)
        sample -= offset;
    scale_peak(loop, peak);
    return loop;
}

}
