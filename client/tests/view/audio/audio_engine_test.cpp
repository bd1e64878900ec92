// The sound engine's rules against an output that records what it is asked: one-shots, loops started, ramped,
// cross-faded and stopped, silence when sound is off, the bank's arrival, and what is logged.
#include "audio/audio_engine.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <ostream>
#include <set>

namespace quellix::audio {
namespace {

using session::loop_sound;
using session::play_sound;
using session::SoundCommand;
using session::SoundCommandKind;
using sound::SoundId;

// The log target the engine's lines are captured under; the counts below filter on it.
constexpr char const* ENGINE_TARGET = "quellix::audio::engine::imp";
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// One recorded output call; ms holds a ramp's duration or a stop's fade.
struct OutputCall {
    enum class Kind { Play, Ramp, Stop };
    Kind kind { Kind::Play };
    uint32_t voice { 0 };
    SoundId sound { SoundId::None };
    float volume_db { 0.0f };
    float pan { 0.0f };
    float rate { 1.0f };
    bool looping { false };
    uint32_t ms { 0 };

    bool operator==(OutputCall const& other) const
    {
        // Floats match within 1e-3, so volumes that went through log10 compare with the expected
        // dB values.
        auto near = [](float a, float b) { return std::abs(a - b) < 1e-3f; };
        return kind == other.kind && voice == other.voice && sound == other.sound && near(volume_db, other.volume_db)
            && near(pan, other.pan) && near(rate, other.rate) && looping == other.looping && ms == other.ms;
    }
};

// Lets gtest print both sides of a failed comparison of call lists; kinds is indexed in the enum's
// order.
std::ostream& operator<<(std::ostream& out, OutputCall const& call)
{
    char const* kinds[] = { "play", "ramp", "stop" };
    return out << kinds[static_cast<int>(call.kind)] << " voice " << call.voice << " " << sound::sound_name(call.sound)
               << " " << call.volume_db << " dB pan " << call.pan << " rate " << call.rate
               << (call.looping ? " looping" : "") << " " << call.ms << " ms";
}

OutputCall played(uint32_t voice, SoundId sound, float volume_db, float pan = 0.0f, float rate = 1.0f)
{
    return { OutputCall::Kind::Play, voice, sound, volume_db, pan, rate, false, 0 };
}
OutputCall looped(uint32_t voice, SoundId sound, float volume_db)
{
    return { OutputCall::Kind::Play, voice, sound, volume_db, 0.0f, 1.0f, true, 0 };
}
// Ramp and stop calls carry no sound, pan 0 and rate 1, the same values the recording output
// stores, so equality weighs only voice, volume and time.
OutputCall ramped(uint32_t voice, float volume_db, uint32_t ms)
{
    return { OutputCall::Kind::Ramp, voice, SoundId::None, volume_db, 0.0f, 1.0f, false, ms };
}
OutputCall stopped(uint32_t voice, uint32_t ms)
{
    return { OutputCall::Kind::Stop, voice, SoundId::None, 0.0f, 0.0f, 1.0f, false, ms };
}

// Linear gain to decibels: db(0.5) is about -6.02 and db(0.4) about -7.96.
float db(float linear) { return 20.0f * std::log10(linear); }

// Voices are numbered 1, 2, 3 in start order; a voice has stopped once the test says so or it was stopped at once.
class RecordingOutput final : public AudioOutput {
public:
    void install_bank(SoundBank const& bank) override
    {
        ++installs;
        installed_size = bank.size();
    }
    base::Result<VoiceHandle, std::string> play(SoundId sound, VoiceStart const& start) override
    {
        // A refused start returns an error before taking a voice number, so later voices still
        // count on from the last real one.
        if (refuse)
            return Unexpected(std::string("voice limit reached"));
        uint32_t const voice = ++m_last_voice;
        calls.push_back(
            { OutputCall::Kind::Play, voice, sound, start.volume_db, start.pan, start.rate, start.looping, 0 });
        return VoiceHandle { voice };
    }
    void ramp_volume(VoiceHandle voice, float volume_db, uint32_t duration_ms) override
    {
        calls.push_back(ramped(voice.value, volume_db, duration_ms));
    }
    void stop(VoiceHandle voice, uint32_t fade_ms) override
    {
        calls.push_back(stopped(voice.value, fade_ms));
        // A stop with a fade leaves the voice running until the test marks it finished; a stop
        // with no fade ends it at once.
        if (fade_ms == 0)
            finished.insert(voice.value);
    }
    // The engine asks this to learn when it may let go of a voice.
    bool has_stopped(VoiceHandle voice) override { return finished.contains(voice.value); }
    /// Every call is recorded as it comes: nothing waits for the commit.
    void commit() override { }

    std::vector<OutputCall> calls;
    std::set<uint32_t> finished;
    bool refuse { false };
    int installs { 0 };
    std::size_t installed_size { 0 };

private:
    uint32_t m_last_voice { 0 };
};

// Every clip but the hum's: a few samples each, enough for the engine, which never reads them.
SoundBank bank_without_hum()
{
    SoundBank bank;
    for (std::size_t index = 0; index < sound::SOUND_CLIP_COUNT; ++index) {
        auto const id = static_cast<SoundId>(index);
        // The hum is left out so the tests can watch the engine meet a sound missing from the
        // bank.
        if (id != SoundId::Hum)
            bank.insert(id, SoundClip { { 0, 100, 0 }, 1, 44100 });
    }
    return bank;
}

// One call to apply_sound_commands: its commands, the master volume and whether sound is on.
struct Frame {
    std::vector<SoundCommand> commands;
    float master { 1.0f };
    bool on { true };
};

// An engine on a recording output whose bank (every clip but the hum's) is waiting in its channel.
class EngineRig {
public:
    EngineRig()
    {
        // The bank is sent before the engine exists, so it is already waiting when the engine runs
        // its first frame.
        auto [sender, receiver] = base::make_channel<SoundBank>();
        (void)sender.send(bank_without_hum());
        auto output = std::make_unique<RecordingOutput>();
        // Ownership moves into the engine; the rig keeps a plain pointer to read what was
        // recorded.
        m_output = output.get();
        m_engine = AudioEngine(std::move(output), std::move(receiver));
    }
    void run(Frame const& frame) { m_engine.apply_sound_commands(frame.commands, frame.master, frame.on); }
    RecordingOutput& output() { return *m_output; }
    AudioEngine& engine() { return m_engine; }

private:
    RecordingOutput* m_output { nullptr };
    AudioEngine m_engine;
};

// Builds a command field by field, so tests can pass pans, rates and volumes out of the usual
// range; the third field is left 0.
SoundCommand command(SoundCommandKind kind, SoundId sound, float volume, float pan, float rate)
{
    return { kind, static_cast<uint8_t>(sound), 0, volume, pan, rate };
}

TEST(AudioEngine, CarriesOutAFramesCommands)
{
    struct Case {
        char const* name;
        std::vector<Frame> before;
        Frame frame;
        std::vector<OutputCall> expected;
    };
    auto const play_once = SoundCommandKind::PlayOnce;
    // Worked numbers: 0.5 under master 0.8 plays at 0.4; 1.0 under master 0.0005 gives 0.0005 and
    // 0.002 under 0.5 gives exactly 0.001, both silent; a loop at 0.5 under master 0.5 ramps to
    // 0.25. Voice numbers count every start on the rig, so a loop started again after sound off is
    // voice 2.
    Case const cases[] = {
        { "one-shot at volume times master, with its pan", {}, { { play_sound(SoundId::Gun1, 0.5f, 0.25f) }, 0.8f },
            { played(1, SoundId::Gun1, db(0.4f), 0.25f) } },
        { "pan past the right edge plays fully right; rate 2 plays at double speed", {},
            { { command(play_once, SoundId::Gun2, 1.0f, 3.0f, 2.0f) } },
            { played(1, SoundId::Gun2, 0.0f, 1.0f, 2.0f) } },
        { "a volume above full plays at full", {}, { { play_sound(SoundId::Prize, 3.0f) }, 0.8f },
            { played(1, SoundId::Prize, 0.0f) } },
        { "at or below 0.001 nothing plays", {},
            { { play_sound(SoundId::Gun1, 1.0f), play_sound(SoundId::Gun1, 0.002f) }, 0.0005f }, {} },
        { "exactly 0.001 after the master is still too quiet", {}, { { play_sound(SoundId::Gun1, 0.002f) }, 0.5f },
            {} },
        { "a NaN or negative volume or rate is silence; a NaN pan is the centre", {},
            { { command(play_once, SoundId::Gun1, NOT_A_NUMBER, 0.0f, 1.0f),
                command(play_once, SoundId::Gun1, -1.0f, 0.0f, 1.0f),
                command(play_once, SoundId::Gun1, 1.0f, 0.0f, NOT_A_NUMBER),
                command(play_once, SoundId::Gun1, 1.0f, 0.0f, -1.0f),
                command(play_once, SoundId::Gun1, 1.0f, 0.0f, 0.0f),
                command(play_once, SoundId::Gun1, 1.0f, 0.0f, std::numeric_limits<float>::infinity()),
                command(play_once, SoundId::Gun3, 1.0f, NOT_A_NUMBER, 1.0f) } },
            { played(1, SoundId::Gun3, 0.0f) } },
        { "a loop at volume 0 runs silently at -60 dB", {}, { { loop_sound(1, SoundId::Rev, 0.0f) } },
            { looped(1, SoundId::Rev, -60.0f) } },
        { "a loop at a NaN volume runs silently", {}, { { loop_sound(1, SoundId::Rev, NOT_A_NUMBER) } },
            { looped(1, SoundId::Rev, -60.0f) } },
        { "the same loop at the same volume changes nothing", { { { loop_sound(1, SoundId::Rev, 0.9f) } } },
            { { loop_sound(1, SoundId::Rev, 0.9f) } }, {} },
        { "a loop volume change of 0.0005 is not sent", { { { loop_sound(1, SoundId::Rev, 0.5f) } } },
            { { loop_sound(1, SoundId::Rev, 0.5005f) } }, {} },
        { "a loop volume change of 0.002 ramps over 10 ms", { { { loop_sound(1, SoundId::Rev, 0.5f) } } },
            { { loop_sound(1, SoundId::Rev, 0.502f) } }, { ramped(1, db(0.502f), 10) } },
        { "the master volume counts for loops too", { { { loop_sound(1, SoundId::Rev, 0.5f) } } },
            { { loop_sound(1, SoundId::Rev, 0.5f) }, 0.5f }, { ramped(1, db(0.25f), 10) } },
        { "another sound in the slot fades the old loop out and starts the new one",
            { { { loop_sound(1, SoundId::Rev, 0.9f) } } }, { { loop_sound(1, SoundId::Thrust, 1.0f) } },
            { stopped(1, 10), looped(2, SoundId::Thrust, 0.0f) } },
        { "a sound missing from the bank leaves the slot empty", { { { loop_sound(1, SoundId::Rev, 0.9f) } } },
            { { loop_sound(1, SoundId::Hum, 0.2f) } }, { stopped(1, 10) } },
        { "stop fades the loop out", { { { loop_sound(3, SoundId::Rocket2, 0.6f) } } }, { { session::stop_loop(3) } },
            { stopped(1, 10) } },
        { "stop of an empty slot does nothing", { { { loop_sound(3, SoundId::Rocket2, 0.6f) } } },
            { { session::stop_loop(2) } }, {} },
        { "sound off stops every one-shot and loop at once and plays nothing",
            { { { play_sound(SoundId::Gun1), loop_sound(0, SoundId::Rev, 0.5f),
                loop_sound(2, SoundId::Thrust, 1.0f) } } },
            { { play_sound(SoundId::Gun2) }, 1.0f, false }, { stopped(1, 0), stopped(2, 0), stopped(3, 0) } },
        { "a master volume of 0 is sound off", { { { play_sound(SoundId::Gun1), loop_sound(0, SoundId::Rev, 0.5f) } } },
            { { play_sound(SoundId::Gun2) }, 0.0f }, { stopped(1, 0), stopped(2, 0) } },
        { "back on, a loop returns only with a new loop command",
            { { { loop_sound(0, SoundId::Rev, 0.5f) } }, { {}, 1.0f, false } }, { {} }, {} },
        { "back on, a new loop command starts the loop again",
            { { { loop_sound(0, SoundId::Rev, 0.5f) } }, { {}, 1.0f, false } },
            { { loop_sound(0, SoundId::Rev, 0.5f) } }, { looped(2, SoundId::Rev, db(0.5f)) } },
    };
    // Each case gets a fresh rig; the frames before it run first and their calls are cleared, so
    // only the case's own frame is checked.
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EngineRig rig;
        for (auto const& frame : test.before)
            rig.run(frame);
        rig.output().calls.clear();
        rig.run(test.frame);
        EXPECT_EQ(rig.output().calls, test.expected);
    }
}

TEST(AudioEngine, KeepsWhatPlaysUntilTheOutputSaysItStopped)
{
    // Sound off stops at once whatever the engine still holds: the one-shots and fading loops in start order, then
    // the running loops. Each stage is followed by it on an engine that went through the stages before.
    struct Stage {
        char const* name;
        std::set<uint32_t> finished_before;
        Frame frame;
        std::vector<OutputCall> calls;
        std::vector<OutputCall> at_sound_off;
    };
    Stage const stages[] = {
        { "two one-shots and a loop in slot 1", {},
            { { play_sound(SoundId::Gun1), play_sound(SoundId::Gun2), loop_sound(1, SoundId::Rev, 0.9f) } },
            { played(1, SoundId::Gun1, 0.0f), played(2, SoundId::Gun2, 0.0f), looped(3, SoundId::Rev, db(0.9f)) },
            { stopped(1, 0), stopped(2, 0), stopped(3, 0) } },
        { "the loop stopped fades out among the one-shots; a finished one-shot is let go", { 1 },
            { { session::stop_loop(1) } }, { stopped(3, 10) }, { stopped(2, 0), stopped(3, 0) } },
        { "the loop's fade is over", { 3 }, { {} }, {}, { stopped(2, 0) } },
    };
    // For each count a new rig replays the first count stages, checking each stage's calls, and
    // then turns sound off to see what the engine still holds.
    for (std::size_t count = 1; count <= std::size(stages); ++count) {
        SCOPED_TRACE(stages[count - 1].name);
        EngineRig rig;
        for (std::size_t i = 0; i < count; ++i) {
            // Voices marked finished before a stage's frame let the engine find out during that
            // frame that they ended.
            rig.output().finished.insert(stages[i].finished_before.begin(), stages[i].finished_before.end());
            rig.output().calls.clear();
            rig.run(stages[i].frame);
            EXPECT_EQ(rig.output().calls, stages[i].calls) << "stage " << i;
        }
        rig.output().calls.clear();
        rig.run({ {}, 1.0f, false });
        EXPECT_EQ(rig.output().calls, stages[count - 1].at_sound_off);
    }
}

TEST(AudioEngine, TakesTheBankAtItsFirstFrameAndDropsCommandsUntilThen)
{
    auto [sender, receiver] = base::make_channel<SoundBank>();
    auto output = std::make_unique<RecordingOutput>();
    auto& recorded = *output;
    AudioEngine engine(std::move(output), std::move(receiver));
    // No bank has been sent yet, so both commands are dropped and nothing reaches the output.
    engine.apply_sound_commands({ play_sound(SoundId::Gun1), loop_sound(0, SoundId::Rev, 1.0f) }, 1.0f, true);
    EXPECT_EQ(recorded.installs, 0);
    EXPECT_TRUE(recorded.calls.empty());

    (void)sender.send(bank_without_hum());
    engine.apply_sound_commands({ play_sound(SoundId::Gun1) }, 1.0f, true);
    EXPECT_EQ(recorded.installs, 1);
    // The installed bank is expected to hold 59 clips, the bank built with the hum's clip left
    // out.
    EXPECT_EQ(recorded.installed_size, 59u);
    EXPECT_EQ(recorded.calls, (std::vector<OutputCall> { played(1, SoundId::Gun1, 0.0f) }));
    // With no new bank in the channel, a later frame installs nothing more.
    engine.apply_sound_commands({}, 1.0f, true);
    EXPECT_EQ(recorded.installs, 1);
}

TEST(AudioEngine, LogsWhatItSkipsAndWhatTheOutputRefuses)
{
    EngineRig rig;
    test::LogCapture capture;
    rig.run({ { play_sound(SoundId::Hum), loop_sound(0, SoundId::Hum, 1.0f) } });
    // Both Hum commands leave a single line between them, and nothing reaches the output.
    EXPECT_EQ(capture.count(ENGINE_TARGET, "sound: Hum not in the bank (hum.flac), skipping"), 1u);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(rig.output().calls.empty());

    // The output now refuses every start, so both the one-shot and the loop fail and each failure
    // is logged.
    rig.output().refuse = true;
    rig.run({ { play_sound(SoundId::Gun1), loop_sound(0, SoundId::Rev, 1.0f) } });
    EXPECT_EQ(capture.count(ENGINE_TARGET, "sound: play failed: voice limit reached"), 1u);
    EXPECT_EQ(capture.count(ENGINE_TARGET, "sound: loop start failed: voice limit reached"), 1u);
    // Nothing refused is held: sound off has nothing to stop, and slot 0 holds no loop.
    rig.output().refuse = false;
    rig.output().calls.clear();
    rig.run({ { session::stop_loop(0) } });
    rig.run({ {}, 1.0f, false });
    // With nothing held, neither the loop stop nor sound off sends anything to the output.
    EXPECT_TRUE(rig.output().calls.empty());
}

TEST(AudioEngine, WithoutADeviceItIsMutedAndLoadsNothing)
{
    test::LogCapture capture;
    // The output arrives as an error, so the engine starts muted and is expected not to read the
    // sounds folder.
    AudioEngine engine = audio_engine_new(
        Unexpected(std::string("no audio output device could be opened")), "/nonexistent/quellix/sounds/");
    EXPECT_EQ(
        capture.count(ENGINE_TARGET, "sound: audio device unavailable, muting: no audio output device could be opened"),
        1u);
    engine.apply_sound_commands({ play_sound(SoundId::Gun1), loop_sound(0, SoundId::Rev, 1.0f) }, 1.0f, true);
    engine.apply_sound_commands({ session::stop_loop(0) }, 1.0f, false);
    // Only the warning: the bank's folder was never read (its load logs what it loaded), and the commands, with no
    // output to go to, were dropped without a word.
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(AudioEngine, VolumesInDecibels)
{
    struct Case {
        float linear;
        float expected_db;
    };
    // Volumes at or below 0.001, and zero, negative or NaN ones, floor at -60 dB; 0.1 is -20 dB
    // and 0.5 about -6.02.
    Case const cases[] = { { 1.0f, 0.0f }, { 0.5f, -6.0206f }, { 0.001f, -60.0f }, { 0.0001f, -60.0f },
        { 0.00005f, -60.0f }, { 0.0f, -60.0f }, { -1.0f, -60.0f }, { NOT_A_NUMBER, -60.0f }, { 0.1f, -20.0f } };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.linear);
        EXPECT_NEAR(volume_db(test.linear), test.expected_db, 1e-3f);
    }
}

}
}
