// The recipes of the 60 sounds. Each is built from a few voices (a laser, a launch, a blast, a bell, a knock, a
// whoosh, notes) with its own numbers; a level of a weapon sounds heavier and longer than the level below it.
#include "recipes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace quellix::sound_gen {

namespace {

using sound::SoundId;

// A shot: a tone sweeping down, with an optional second tone above it and an octave below, and a noise click at
// its start.
struct Laser {
    double start_hz;
    double end_hz;
    double sweep_seconds;
    double seconds;
    double decay;
    double square_mix { 0.5 };
    double upper_interval { 0.0 };
    double upper_gain { 0.0 };
    double sub_gain { 0.0 };
    double cutoff_start_hz { 7000.0 };
    double cutoff_end_hz { 1800.0 };
    double click { 0.3 };
};

Samples laser(Laser const& shot, uint32_t seed)
{
    Noise noise(seed);
    Oscillator main;
    Oscillator upper(0.25);
    Oscillator sub;
    StateVariableFilter filter;
    Samples out(frames_for(shot.seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double const f = glide(shot.start_hz, shot.end_hz, t, shot.sweep_seconds);
        double tone = lerp(main.saw(f), main.square(f), shot.square_mix);
        if (shot.upper_gain > 0.0)
            tone += shot.upper_gain * upper.saw(semitones(f, shot.upper_interval));
        tone += shot.sub_gain * sub.sine(f * 0.5);
        double const cutoff = glide(shot.cutoff_start_hz, shot.cutoff_end_hz, t, shot.seconds);
        double const filtered = filter.process(tone, cutoff, 0.9).low;
        double const click = shot.click * noise.white() * std::exp(-t / 0.004);
        out[i] = static_cast<float>(attack_decay(t, 0.002, shot.decay) * filtered + click);
    }
    return out;
}

// A bomb leaving the ship: a falling thump and a rising whoosh, and for EMP bombs an electric buzz that
// crackles on and off.
struct Launch {
    double seconds;
    double thump_start_hz;
    double thump_end_hz;
    double decay;
    double whoosh_low_hz { 400.0 };
    double whoosh_high_hz { 2400.0 };
    double whoosh_gain { 0.5 };
    double buzz_gain { 0.0 };
    double buzz_hz { 110.0 };
};

Samples launch(Launch const& bomb, uint32_t seed)
{
    Noise noise(seed);
    Noise crackle(seed * 7 + 1);
    Oscillator thump;
    Oscillator buzz;
    StateVariableFilter whoosh_filter;
    StateVariableFilter buzz_filter;
    LowPass gate_smoothing;
    Samples out(frames_for(bomb.seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double value = thump.sine(glide(bomb.thump_start_hz, bomb.thump_end_hz, t, bomb.decay))
            * attack_decay(t, 0.003, bomb.decay * 0.6);
        double const cutoff = glide(bomb.whoosh_low_hz, bomb.whoosh_high_hz, t, bomb.seconds);
        value += bomb.whoosh_gain * whoosh_filter.process(noise.white(), cutoff, 0.8).band
            * attack_decay(t, 0.02, bomb.decay);
        if (bomb.buzz_gain > 0.0) {
            double const gate = gate_smoothing.process(crackle.white() > 0.2 ? 1.0 : 0.0, 300.0);
            double const raw = buzz.square(bomb.buzz_hz) + 0.5 * noise.white();
            value += bomb.buzz_gain * gate * buzz_filter.process(raw, 2600.0, 0.7).band
                * attack_decay(t, 0.01, bomb.decay * 1.5);
        }
        out[i] = static_cast<float>(value);
    }
    return out;
}

// An explosion: noise whose brightness falls away, a sinking sub-bass thump, a longer rumble, and sparks.
struct Blast {
    double seconds;
    double cutoff_start_hz;
    double cutoff_end_hz;
    double decay;
    double sub_start_hz { 110.0 };
    double sub_end_hz { 40.0 };
    double sub_gain { 0.6 };
    double rumble_gain { 0.5 };
    double crackle { 0.3 };
};

Samples blast(Blast const& boom, uint32_t seed)
{
    Noise noise(seed);
    Noise sparks(seed * 13 + 5);
    Oscillator sub;
    StateVariableFilter body;
    LowPass rumble;
    StateVariableFilter spark_filter;
    double spark = 0.0;
    Samples out(frames_for(boom.seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double const cutoff = glide(boom.cutoff_start_hz, boom.cutoff_end_hz, t, boom.seconds * 0.7);
        double value = body.process(noise.white(), cutoff, 0.7).low * attack_decay(t, 0.004, boom.decay);
        value
            += boom.rumble_gain * 3.0 * rumble.process(noise.white(), 160.0) * attack_decay(t, 0.03, boom.decay * 2.0);
        value += boom.sub_gain * sub.sine(glide(boom.sub_start_hz, boom.sub_end_hz, t, boom.decay * 2.0))
            * attack_decay(t, 0.005, boom.decay * 1.2);
        // Sparks: rare impulses, each ringing briefly, thinning out as the blast dies.
        if (sparks.white() > 1.0 - 0.004 * std::exp(-t / boom.decay))
            spark = sparks.white() > 0.0 ? 1.0 : -1.0;
        spark *= 0.995;
        value += boom.crackle * spark_filter.process(spark, 3500.0, 0.5).band;
        out[i] = static_cast<float>(value);
    }
    return out;
}

// A bell or a metallic ping: one tone phase-modulated by another at `ratio` times its frequency, the
// modulation dying away faster than the tone so the strike is bright and the ring pure.
struct Bell {
    double hz;
    double ratio;
    double index;
    double seconds;
    double decay;
    double index_decay;
    double partial_ratio { 0.0 };
    double partial_gain { 0.0 };
};

Samples bell(Bell const& strike)
{
    Oscillator modulator;
    Samples out(frames_for(strike.seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double const index = strike.index * std::exp(-t / strike.index_decay);
        double value = std::sin(TAU * strike.hz * t + index * modulator.sine(strike.hz * strike.ratio));
        if (strike.partial_gain > 0.0)
            value += strike.partial_gain * std::sin(TAU * strike.hz * strike.partial_ratio * t)
                * std::exp(-t / (strike.decay * 0.4));
        out[i] = static_cast<float>(value * attack_decay(t, 0.0015, strike.decay));
    }
    return out;
}

// A knock on a hull or a wall: a tone that drops quickly to its pitch, and a dull noise transient.
Samples knock(double hz, double decay, double seconds, double noise_gain, uint32_t seed)
{
    Noise noise(seed);
    Oscillator tone;
    LowPass dull;
    Samples out(frames_for(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double value = tone.sine(glide(hz * 2.5, hz, t, 0.012)) * attack_decay(t, 0.001, decay);
        value += noise_gain * 2.0 * dull.process(noise.white(), 1800.0) * std::exp(-t / 0.008);
        out[i] = static_cast<float>(value);
    }
    return out;
}

// Air rushing: noise through a band-pass filter that sweeps from one frequency to another, swelling and fading
// with a sine-shaped envelope.
Samples whoosh(double seconds, double from_hz, double to_hz, double resonance, uint32_t seed, double swell = 1.0)
{
    Noise noise(seed);
    StateVariableFilter filter;
    Samples out(frames_for(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double const cutoff = glide(from_hz, to_hz, t, seconds);
        double const envelope = std::pow(std::sin(PI * std::min(t / seconds, 1.0)), swell);
        out[i] = static_cast<float>(filter.process(noise.white(), cutoff, resonance).band * envelope);
    }
    return out;
}

// A tone that glides from one pitch to another, with its own envelope.
Samples sweep(double seconds, double from_hz, double to_hz, double attack, double decay, double harmonics)
{
    Oscillator fundamental;
    Oscillator second;
    Samples out(frames_for(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double const f = glide(from_hz, to_hz, t, seconds);
        double const value = fundamental.sine(f) + harmonics * second.sine(f * 2.0);
        out[i] = static_cast<float>(value * attack_decay(t, attack, decay));
    }
    return out;
}

// A note of an instrument for chimes, arpeggios and fanfares: `brass` from 0 (a soft triangle) to 1 (a
// filtered saw that opens as the note starts).
Samples note(double hz, double seconds, double attack, double decay, double brass)
{
    Oscillator soft;
    Oscillator bright;
    Oscillator vibrato;
    StateVariableFilter filter;
    Samples out(frames_for(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double const f = hz * (1.0 + 0.004 * vibrato.sine(5.5) * std::min(t / 0.2, 1.0));
        double const cutoff = hz * lerp(2.0, 7.0, std::min(t / attack, 1.0));
        double const value = lerp(soft.triangle(f), filter.process(bright.saw(f), cutoff, 0.9).low * 1.6, brass);
        // The release: the last 30 ms close smoothly so that notes can be laid end to end.
        double const release = std::clamp((seconds - t) / 0.03, 0.0, 1.0);
        out[i] = static_cast<float>(value * attack_decay(t, attack, decay) * release);
    }
    return out;
}

struct Step {
    double hz;
    double start;
    double seconds;
};

Samples notes(std::initializer_list<Step> steps, double attack, double decay, double brass)
{
    Samples out;
    for (auto const& step : steps)
        mix_into(out, note(step.hz, step.seconds, attack, decay, brass), frames_for(step.start), 0.5);
    return out;
}

// A steady engine sound for a loop: a low sawtooth pair beating against each other, filtered noise for the
// roar, and a slow throb. Whole-number frequencies complete whole cycles in a one-second loop.
struct Engine {
    double saw_hz;
    double beat_hz;
    double saw_gain;
    double tone_cutoff_hz;
    double roar_hz;
    double roar_gain;
    double hiss_gain;
    double throb_hz;
    double throb_depth;
};

Samples engine(Engine const& motor, std::size_t frames, uint32_t seed)
{
    Noise noise(seed);
    // Phases off the loop's edges: a wave that restarts exactly at the seam would bend there more than anywhere.
    Oscillator low(0.37);
    Oscillator beating(0.37);
    Oscillator throb;
    LowPass tone_filter;
    StateVariableFilter roar;
    StateVariableFilter hiss;
    Samples out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double const tones = low.saw(motor.saw_hz) + beating.saw(motor.saw_hz + motor.beat_hz);
        double value = motor.saw_gain * tone_filter.process(tones, motor.tone_cutoff_hz);
        double const white = noise.white();
        value += motor.roar_gain * roar.process(white, motor.roar_hz, 0.9).band;
        value += motor.hiss_gain * hiss.process(white, 3200.0, 1.4).band;
        out[i] = static_cast<float>(value * (1.0 - motor.throb_depth * (0.5 + 0.5 * throb.sine(motor.throb_hz))));
    }
    return out;
}

constexpr double LOOP_SECONDS = 1.0;

Samples finished(Samples samples, double peak)
{
    finish_one_shot(samples, peak);
    return samples;
}

Samples combine(std::initializer_list<std::pair<Samples, double>> parts)
{
    Samples out;
    for (auto const& [part, gain] : parts)
        mix_into(out, part, 0, gain);
    return out;
}

uint32_t seed_of(SoundId id) { return 0x51A7u + 977u * static_cast<uint32_t>(id); }

Samples gun(int level, uint32_t seed)
{
    double const heavier = static_cast<double>(level);
    Laser shot {
        .start_hz = 1500.0 - 170.0 * heavier,
        .end_hz = 520.0 - 90.0 * heavier,
        .sweep_seconds = 0.07 + 0.012 * heavier,
        .seconds = 0.14 + 0.035 * heavier,
        .decay = 0.045 + 0.014 * heavier,
        .square_mix = 0.65 - 0.15 * heavier,
        .upper_interval = level >= 2 ? 7.0 : 0.12,
        .upper_gain = level == 0 ? 0.0 : 0.35 + 0.1 * heavier,
        .sub_gain = 0.15 * heavier,
        .cutoff_start_hz = 7000.0 - 600.0 * heavier,
        .cutoff_end_hz = 1800.0 - 250.0 * heavier,
        .click = 0.25 + 0.08 * heavier,
    };
    return finished(laser(shot, seed), 0.62 + 0.06 * heavier);
}

Samples bomb_launch(int level, bool emp, uint32_t seed)
{
    double const heavier = static_cast<double>(level);
    Launch bomb {
        .seconds = 0.34 + 0.05 * heavier,
        .thump_start_hz = 330.0 - 30.0 * heavier,
        .thump_end_hz = 92.0 - 9.0 * heavier,
        .decay = 0.11 + 0.025 * heavier,
        .whoosh_low_hz = 420.0 - 30.0 * heavier,
        .whoosh_high_hz = 2500.0 - 150.0 * heavier,
        .whoosh_gain = 0.55 + 0.05 * heavier,
        .buzz_gain = emp ? 0.55 + 0.08 * heavier : 0.0,
        .buzz_hz = 120.0 - 10.0 * heavier,
    };
    return finished(launch(bomb, seed), 0.7 + 0.04 * heavier);
}

Samples mine(int level, uint32_t seed)
{
    double const heavier = static_cast<double>(level);
    Samples clank = bell({ .hz = 900.0 - 110.0 * heavier,
        .ratio = 1.414,
        .index = 2.2,
        .seconds = 0.3 + 0.04 * heavier,
        .decay = 0.08 + 0.02 * heavier,
        .index_decay = 0.03 });
    Samples thud = knock(170.0 - 15.0 * heavier, 0.05 + 0.01 * heavier, 0.2, 0.4, seed);
    return finished(combine({ { clank, 0.6 }, { thud, 0.8 } }), 0.58 + 0.04 * heavier);
}

Samples burst(uint32_t seed)
{
    Samples out;
    struct Pellet {
        double start;
        double hz;
    };
    constexpr Pellet PELLETS[] = { { 0.0, 2100.0 }, { 0.028, 1800.0 }, { 0.05, 2300.0 }, { 0.085, 1650.0 },
        { 0.11, 2000.0 }, { 0.15, 1500.0 }, { 0.19, 1900.0 } };
    uint32_t pellet_seed = seed;
    for (auto const& pellet : PELLETS) {
        Laser shot { .start_hz = pellet.hz,
            .end_hz = pellet.hz * 0.45,
            .sweep_seconds = 0.045,
            .seconds = 0.07,
            .decay = 0.022,
            .square_mix = 0.8,
            .click = 0.2 };
        mix_into(out, laser(shot, ++pellet_seed), frames_for(pellet.start), 0.6);
    }
    mix_into(out, knock(140.0, 0.04, 0.12, 0.6, seed), 0, 0.7);
    return finished(std::move(out), 0.72);
}

Samples decoy()
{
    constexpr double CHIRP_SECONDS = 0.15;
    constexpr double SECOND_CHIRP_AT = 0.18;
    Oscillator warble;
    Oscillator tone;
    Samples out(frames_for(SECOND_CHIRP_AT + CHIRP_SECONDS));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        // Two rising chirps with a warble: a ship's echo that is not a ship.
        double const chirp = (t < SECOND_CHIRP_AT ? t : t - SECOND_CHIRP_AT) / CHIRP_SECONDS;
        double const f = 850.0 + 220.0 * warble.sine(24.0) + 900.0 * std::clamp(chirp, 0.0, 1.0);
        double const envelope = chirp < 1.0 ? std::sin(PI * chirp) : 0.0;
        out[i] = static_cast<float>(tone.sine(f) * envelope);
    }
    return finished(std::move(out), 0.5);
}

Samples loop(Samples rendered, double peak) { return finish_loop(std::move(rendered), frames_for(LOOP_SECONDS), peak); }

std::size_t loop_render_frames() { return frames_for(LOOP_SECONDS) + loop_tail_frames(); }

Samples alarm()
{
    Samples out;
    Oscillator tone;
    for (int beep = 0; beep < 6; ++beep) {
        double const hz = beep % 2 == 0 ? 880.0 : 660.0;
        Samples one(frames_for(0.17));
        for (std::size_t i = 0; i < one.size(); ++i) {
            double const t = time_at(i);
            double const edges = std::clamp(std::min(t, 0.17 - t) / 0.006, 0.0, 1.0);
            one[i] = static_cast<float>((tone.square(hz) * 0.6 + tone.sine(hz) * 0.4) * edges);
        }
        mix_into(out, one, frames_for(0.19 * beep));
    }
    return finished(std::move(out), 0.55);
}

Samples antiwarp(uint32_t seed)
{
    Noise noise(seed);
    Oscillator saw;
    Oscillator wobble;
    Oscillator tremolo;
    StateVariableFilter filter;
    Samples out(frames_for(0.7));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = time_at(i);
        double const cutoff = 900.0 + 650.0 * wobble.sine(6.0);
        double const raw = saw.saw(110.0) + 0.3 * noise.white();
        double const value = filter.process(raw, cutoff, 0.3).low * (0.7 + 0.3 * tremolo.sine(9.0));
        out[i] = static_cast<float>(value * attack_decay(t, 0.02, 0.3));
    }
    return finished(std::move(out), 0.6);
}

Samples xradar()
{
    Samples ping
        = bell({ .hz = 1760.0, .ratio = 1.0, .index = 0.6, .seconds = 0.2, .decay = 0.05, .index_decay = 0.02 });
    Samples out;
    mix_into(out, ping, 0, 1.0);
    mix_into(out, ping, frames_for(0.15), 0.4);
    mix_into(out, ping, frames_for(0.3), 0.15);
    return finished(std::move(out), 0.55);
}

Samples bong(double hz, double ratio, double index, double decay, double seconds)
{
    return finished(bell({ .hz = hz,
                        .ratio = ratio,
                        .index = index,
                        .seconds = seconds,
                        .decay = decay,
                        .index_decay = decay * 0.3,
                        .partial_ratio = 2.76,
                        .partial_gain = 0.25 }),
        0.6);
}

Samples render(SoundId id)
{
    uint32_t const seed = seed_of(id);
    switch (id) {
    case SoundId::Gun1:
    case SoundId::Gun2:
    case SoundId::Gun3:
    case SoundId::Gun4:
        return gun(static_cast<int>(id) - static_cast<int>(SoundId::Gun1), seed);
    case SoundId::Bomb1:
    case SoundId::Bomb2:
    case SoundId::Bomb3:
    case SoundId::Bomb4:
        return bomb_launch(static_cast<int>(id) - static_cast<int>(SoundId::Bomb1), false, seed);
    case SoundId::Mine1:
    case SoundId::Mine2:
    case SoundId::Mine3:
    case SoundId::Mine4:
        return mine(static_cast<int>(id) - static_cast<int>(SoundId::Mine1), seed);
    case SoundId::EBomb1:
    case SoundId::EBomb2:
    case SoundId::EBomb3:
    case SoundId::EBomb4:
        return bomb_launch(static_cast<int>(id) - static_cast<int>(SoundId::EBomb1), true, seed);
    case SoundId::Thor: {
        Launch thor { .seconds = 0.8,
            .thump_start_hz = 220.0,
            .thump_end_hz = 45.0,
            .decay = 0.22,
            .whoosh_low_hz = 300.0,
            .whoosh_high_hz = 3000.0,
            .whoosh_gain = 0.6 };
        Samples whine = sweep(0.8, 180.0, 950.0, 0.05, 0.3, 0.4);
        return finished(combine({ { launch(thor, seed), 1.0 }, { whine, 0.35 } }), 0.8);
    }
    case SoundId::Burst:
        return burst(seed);
    case SoundId::Repel:
        return finished(combine({ { whoosh(0.55, 2600.0, 280.0, 0.25, seed, 0.6), 1.4 },
                            { sweep(0.4, 130.0, 55.0, 0.004, 0.12, 0.2), 0.8 } }),
            0.7);
    case SoundId::Decoy:
        return decoy();
    case SoundId::Rocket1: {
        Launch ignition { .seconds = 0.6,
            .thump_start_hz = 160.0,
            .thump_end_hz = 60.0,
            .decay = 0.2,
            .whoosh_low_hz = 500.0,
            .whoosh_high_hz = 5000.0,
            .whoosh_gain = 0.9 };
        return finished(launch(ignition, seed), 0.72);
    }
    case SoundId::Rocket2:
        return loop(engine({ .saw_hz = 147.0,
                               .beat_hz = 2.0,
                               .saw_gain = 0.35,
                               .tone_cutoff_hz = 900.0,
                               .roar_hz = 1400.0,
                               .roar_gain = 0.9,
                               .hiss_gain = 0.35,
                               .throb_hz = 23.0,
                               .throb_depth = 0.25 },
                        loop_render_frames(), seed),
            0.65);
    case SoundId::Explode0:
        return finished(blast({ .seconds = 0.5,
                                  .cutoff_start_hz = 4500.0,
                                  .cutoff_end_hz = 400.0,
                                  .decay = 0.1,
                                  .sub_start_hz = 130.0,
                                  .sub_end_hz = 60.0,
                                  .sub_gain = 0.4,
                                  .rumble_gain = 0.3,
                                  .crackle = 0.2 },
                            seed),
            0.7);
    case SoundId::Explode1: {
        Blast ship { .seconds = 1.4,
            .cutoff_start_hz = 6000.0,
            .cutoff_end_hz = 220.0,
            .decay = 0.32,
            .sub_start_hz = 95.0,
            .sub_end_hz = 35.0,
            .sub_gain = 0.8,
            .rumble_gain = 0.6,
            .crackle = 0.5 };
        Samples out = blast(ship, seed);
        // The hull gives way a moment after the first blast.
        ship.seconds = 1.2;
        ship.decay = 0.25;
        mix_into(out, blast(ship, seed + 1), frames_for(0.16), 0.6);
        out.resize(frames_for(1.4));
        return finished(std::move(out), 0.85);
    }
    case SoundId::Explode2:
        return finished(blast({ .seconds = 1.1,
                                  .cutoff_start_hz = 5000.0,
                                  .cutoff_end_hz = 260.0,
                                  .decay = 0.24,
                                  .sub_start_hz = 105.0,
                                  .sub_end_hz = 40.0,
                                  .sub_gain = 0.7,
                                  .rumble_gain = 0.5,
                                  .crackle = 0.3 },
                            seed),
            0.82);
    case SoundId::EBombEx: {
        Samples boom = blast({ .seconds = 0.95,
                                 .cutoff_start_hz = 3200.0,
                                 .cutoff_end_hz = 300.0,
                                 .decay = 0.2,
                                 .sub_gain = 0.5,
                                 .rumble_gain = 0.4,
                                 .crackle = 0.9 },
            seed);
        Launch zap { .seconds = 0.9,
            .thump_start_hz = 3000.0,
            .thump_end_hz = 180.0,
            .decay = 0.2,
            .whoosh_gain = 0.0,
            .buzz_gain = 1.0,
            .buzz_hz = 90.0 };
        return finished(combine({ { boom, 1.0 }, { launch(zap, seed + 1), 0.6 } }), 0.8);
    }
    case SoundId::Thrust:
        return loop(engine({ .saw_hz = 98.0,
                               .beat_hz = 1.0,
                               .saw_gain = 0.4,
                               .tone_cutoff_hz = 700.0,
                               .roar_hz = 1100.0,
                               .roar_gain = 1.1,
                               .hiss_gain = 0.3,
                               .throb_hz = 17.0,
                               .throb_depth = 0.2 },
                        loop_render_frames(), seed),
            0.7);
    case SoundId::Rev:
        return loop(engine({ .saw_hz = 73.0,
                               .beat_hz = 1.0,
                               .saw_gain = 0.7,
                               .tone_cutoff_hz = 500.0,
                               .roar_hz = 420.0,
                               .roar_gain = 0.6,
                               .hiss_gain = 0.05,
                               .throb_hz = 11.0,
                               .throb_depth = 0.25 },
                        loop_render_frames(), seed),
            0.65);
    case SoundId::Warp:
        return finished(
            combine({ { sweep(0.55, 220.0, 2400.0, 0.01, 0.2, 0.5), 0.7 },
                { sweep(0.55, 330.0, 3600.0, 0.01, 0.15, 0.0), 0.3 }, { whoosh(0.5, 500.0, 5000.0, 0.5, seed), 0.8 } }),
            0.65);
    case SoundId::WarpPoint: {
        Samples out;
        double const chime[] = { 2093.0, 1568.0, 1319.0, 1047.0 };
        for (std::size_t i = 0; i < 4; ++i) {
            mix_into(out,
                bell({ .hz = chime[i],
                    .ratio = 2.0,
                    .index = 1.0,
                    .seconds = 0.45,
                    .decay = 0.12,
                    .index_decay = 0.03 }),
                frames_for(0.065 * static_cast<double>(i)), 0.5);
        }
        return finished(std::move(out), 0.55);
    }
    case SoundId::Bounce:
        return finished(knock(105.0, 0.055, 0.17, 0.6, seed), 0.75);
    case SoundId::Brick: {
        Samples out = knock(230.0, 0.035, 0.14, 0.8, seed);
        mix_into(out, knock(180.0, 0.05, 0.2, 0.7, seed + 1), frames_for(0.07), 0.9);
        return finished(std::move(out), 0.7);
    }
    case SoundId::Cloak:
        return finished(combine({ { whoosh(0.6, 4200.0, 500.0, 0.4, seed, 0.5), 1.2 },
                            { sweep(0.6, 1200.0, 300.0, 0.03, 0.2, 0.0), 0.35 } }),
            0.55);
    case SoundId::Stealth:
        return finished(combine({ { sweep(0.6, 520.0, 240.0, 0.02, 0.22, 0.3), 1.0 },
                            { whoosh(0.6, 900.0, 300.0, 0.5, seed, 0.7), 0.5 } }),
            0.5);
    case SoundId::XRadar:
        return xradar();
    case SoundId::Off:
        return finished(notes({ { 880.0, 0.0, 0.11 }, { 587.0, 0.12, 0.16 } }, 0.005, 0.08, 0.3), 0.5);
    case SoundId::Antiwarp:
        return antiwarp(seed);
    case SoundId::Hum:
        return loop(engine({ .saw_hz = 55.0,
                               .beat_hz = 1.0,
                               .saw_gain = 0.6,
                               .tone_cutoff_hz = 220.0,
                               .roar_hz = 250.0,
                               .roar_gain = 0.15,
                               .hiss_gain = 0.0,
                               .throb_hz = 3.0,
                               .throb_depth = 0.2 },
                        loop_render_frames(), seed),
            0.6);
    case SoundId::MultiOn:
        return finished(
            notes({ { 523.0, 0.0, 0.1 }, { 659.0, 0.075, 0.1 }, { 784.0, 0.15, 0.2 } }, 0.004, 0.09, 0.2), 0.5);
    case SoundId::MultiOff:
        return finished(
            notes({ { 784.0, 0.0, 0.1 }, { 659.0, 0.075, 0.1 }, { 523.0, 0.15, 0.2 } }, 0.004, 0.09, 0.2), 0.5);
    case SoundId::Prize: {
        Samples out;
        mix_into(out,
            bell({ .hz = 988.0, .ratio = 3.0, .index = 0.8, .seconds = 0.2, .decay = 0.08, .index_decay = 0.02 }), 0,
            0.6);
        mix_into(out,
            bell({ .hz = 1319.0, .ratio = 3.0, .index = 0.8, .seconds = 0.35, .decay = 0.12, .index_decay = 0.03 }),
            frames_for(0.08), 0.6);
        return finished(std::move(out), 0.55);
    }
    case SoundId::Catch:
        return finished(combine({ { knock(330.0, 0.035, 0.15, 0.5, seed), 1.0 },
                            { whoosh(0.04, 5000.0, 6000.0, 1.0, seed), 0.4 } }),
            0.6);
    case SoundId::Throw:
        return finished(combine({ { whoosh(0.3, 600.0, 3200.0, 0.6, seed, 0.7), 1.2 },
                            { knock(260.0, 0.02, 0.08, 0.3, seed), 0.4 } }),
            0.6);
    case SoundId::BallBounce:
        return finished(combine({ { knock(260.0, 0.03, 0.1, 0.3, seed), 0.7 },
                            { sweep(0.22, 620.0, 380.0, 0.002, 0.07, 0.3), 0.7 } }),
            0.6);
    case SoundId::Goal: {
        Samples out = note(392.0, 0.14, 0.01, 0.2, 0.8);
        double const chord[] = { 261.6, 329.6, 392.0, 523.3 };
        for (double const hz : chord)
            mix_into(out, note(hz, 1.3, 0.03, 0.7, 0.8), frames_for(0.16), 0.4);
        return finished(std::move(out), 0.7);
    }
    case SoundId::Flag:
        return finished(notes({ { 392.0, 0.0, 0.16 }, { 587.3, 0.15, 0.45 } }, 0.015, 0.3, 0.7), 0.6);
    case SoundId::Victory: {
        Samples out = notes({ { 523.3, 0.0, 0.14 }, { 659.3, 0.13, 0.14 }, { 784.0, 0.26, 0.14 } }, 0.01, 0.25, 0.7);
        double const chord[] = { 523.3, 659.3, 784.0, 1046.5 };
        for (double const hz : chord)
            mix_into(out, note(hz, 1.8, 0.03, 0.9, 0.7), frames_for(0.39), 0.35);
        return finished(std::move(out), 0.7);
    }
    case SoundId::Alarm:
        return alarm();
    case SoundId::Bong2:
        return bong(523.3, 1.0, 1.5, 0.35, 0.9);
    case SoundId::Bong26:
        return bong(392.0, 3.5, 1.2, 0.3, 0.85);
    case SoundId::Bong30:
        return bong(659.3, 1.414, 2.0, 0.3, 0.8);
    case SoundId::Bong50:
        return bong(261.6, 2.0, 2.5, 0.5, 1.2);
    case SoundId::Bong51:
        return bong(784.0, 1.0, 1.2, 0.25, 0.7);
    case SoundId::Bong52:
        return bong(440.0, 2.76, 1.8, 0.32, 0.9);
    case SoundId::Bong70:
        return bong(329.6, 1.414, 2.2, 0.4, 1.0);
    case SoundId::Bong71:
        return bong(587.3, 3.0, 1.0, 0.28, 0.8);
    case SoundId::Bong72:
        return bong(698.5, 1.5, 1.6, 0.28, 0.8);
    case SoundId::Bong91:
        return bong(196.0, 1.414, 3.0, 0.55, 1.2);
    case SoundId::Bong92:
        return bong(987.8, 2.0, 1.0, 0.2, 0.6);
    case SoundId::Bong93:
        return bong(1174.7, 0.5, 2.0, 0.3, 0.8);
    case SoundId::None:
        break;
    }
    return {};
}

}

bool is_loop_sound(SoundId id)
{
    return id == SoundId::Hum || id == SoundId::Rev || id == SoundId::Thrust || id == SoundId::Rocket2;
}

Clip render_sound(SoundId id) { return { render(id), is_loop_sound(id) }; }

}
