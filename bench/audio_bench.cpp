// The sound engine's frame: a busy step's worth of sounds (64 one-shots around the listener and the four engine
// loops) applied on OpenAL Soft's null device with the generated bank, the source pool full so that every frame
// also takes sources from old sounds. Target: at most 1% of a 144 Hz frame (69 us). Beside it, the bank's load,
// which the start-up waits for before the first frame.
#include "bench_numbers.h"

#include "audio/audio_engine.h"
#include "audio/openal_output.h"
#include "session/session_sounds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace quellix;
using sound::SoundId;

constexpr double FRAME_144HZ_S = 1.0 / 144.0;
constexpr int ONE_SHOTS = 64;

std::vector<session::SoundCommand> busy_step_sounds()
{
    bench::Numbers numbers(34);
    std::vector<session::SoundCommand> commands;
    for (int i = 0; i < ONE_SHOTS; ++i) {
        auto const sound = static_cast<SoundId>(numbers.between(0, static_cast<int>(SoundId::EBombEx)));
        float const volume = static_cast<float>(numbers.between(10, 100)) / 100.0f;
        float const pan = static_cast<float>(numbers.between(-85, 85)) / 100.0f;
        commands.push_back(session::play_sound(sound, volume, pan));
    }
    // The loops restated every step; the engine's volume wobbles so that one of them ramps each frame.
    commands.push_back(session::loop_sound(session::HUM_SLOT, SoundId::Hum, 0.231f));
    commands.push_back(session::loop_sound(session::FORWARD_ENGINE_SLOT, SoundId::Thrust, 1.0f));
    commands.push_back(session::loop_sound(session::REVERSE_ENGINE_SLOT, SoundId::Rev, 0.9f));
    commands.push_back(session::loop_sound(session::ROCKET_SLOT, SoundId::Rocket2, 0.6f));
    return commands;
}

void apply_busy_step_sounds(benchmark::State& bench)
{
    // Never aloud: the benchmark plays into the null device.
    setenv("ALSOFT_DRIVERS", "null", 1);
    auto output = audio::open_openal_output();
    if (!output) {
        bench.SkipWithError(output.error().c_str());
        return;
    }
    // The bank is loaded before the engine exists, as the start-up does; without all of it the frame would time
    // sounds skipped.
    auto bank = audio::load_sound_bank(QUELLIX_SOUNDS_DIR).try_recv();
    if (!bank || bank->size() != sound::SOUND_CLIP_COUNT) {
        bench.SkipWithError("the bank is not whole");
        return;
    }
    auto [bank_sender, bank_receiver] = base::make_channel<audio::SoundBank>();
    (void)bank_sender.send(std::move(*bank));
    audio::AudioEngine engine(std::move(*output), std::move(bank_receiver));
    auto commands = busy_step_sounds();
    engine.apply_sound_commands(commands, 0.6f, true);
    double total_s = 0.0;
    bool louder = false;
    for (auto _ : bench) {
        louder = !louder;
        commands[ONE_SHOTS + 2].volume = louder ? 0.9f : 0.8f;
        auto frame = commands;
        auto const start = std::chrono::steady_clock::now();
        engine.apply_sound_commands(std::move(frame), 0.6f, true);
        auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total_s += elapsed;
        bench.SetIterationTime(elapsed);
    }
    if (bench.iterations() > 0)
        bench.counters["percent_of_144hz_frame"]
            = 100.0 * total_s / static_cast<double>(bench.iterations()) / FRAME_144HZ_S;
}
BENCHMARK(apply_busy_step_sounds)->UseManualTime()->Unit(benchmark::kMicrosecond);

void load_the_sound_bank(benchmark::State& bench)
{
    for (auto _ : bench) {
        auto receiver = audio::load_sound_bank(QUELLIX_SOUNDS_DIR);
        auto bank = receiver.try_recv();
        if (!bank || bank->size() != sound::SOUND_CLIP_COUNT) {
            bench.SkipWithError("the bank is not whole");
            return;
        }
        benchmark::DoNotOptimize(bank->size());
    }
}
BENCHMARK(load_the_sound_bank)->Unit(benchmark::kMillisecond)->UseRealTime();

}
