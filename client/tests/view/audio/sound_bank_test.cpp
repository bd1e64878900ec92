// The sound bank: the generated clips loaded from a folder, each failure logged and left out, and the decoder
// held to its limits on hostile files.
#include "audio/sound_bank.h"

#include "flac_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace quellix::audio {
namespace {

using sound::SoundId;

constexpr char const* BANK_TARGET = "quellix::audio::bank";

// A copy of the generated sounds in a temporary folder, for a test to spoil.
class BankFolder {
public:
    BankFolder()
    {
        for (std::size_t index = 0; index < sound::SOUND_CLIP_COUNT; ++index) {
            auto const name = std::string(sound::sound_file_name(static_cast<SoundId>(index)));
            std::filesystem::copy_file(std::filesystem::path(QUELLIX_SOUNDS_DIR) / name, m_dir.path() / name);
        }
    }
    std::filesystem::path const& path() const { return m_dir.path(); }
    std::string file(SoundId id) const { return (m_dir.path() / sound::sound_file_name(id)).string(); }

private:
    test::TempDir m_dir;
};

void put_le(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 16-bit PCM WAV file whose header declares `declared_frames` and which holds `frames` of a quiet ramp.
std::string wav_file(uint32_t channels, uint32_t rate, uint32_t frames, uint32_t declared_frames)
{
    std::string out = "RIFF";
    uint32_t const data_bytes = declared_frames * channels * 2;
    put_le(out, 36 + data_bytes, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, rate * channels * 2, 4);
    put_le(out, channels * 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, data_bytes, 4);
    for (uint32_t i = 0; i < frames * channels; ++i)
        put_le(out, i % 200, 2);
    return out;
}

void put_be(std::string& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A mono 16-bit Sun/NeXT audio file of a quiet ramp: a format the decoding library reads, and not one of the
// game's.
std::string au_file(uint32_t frames)
{
    std::string out = ".snd";
    put_be(out, 24, 4);
    put_be(out, frames * 2, 4);
    put_be(out, 3, 4); // 16-bit linear PCM
    put_be(out, 8000, 4);
    put_be(out, 1, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put_be(out, i % 200, 2);
    return out;
}

// The same clip as an AIFF file.
std::string aiff_file(uint32_t frames)
{
    std::string common;
    put_be(common, 1, 2);
    put_be(common, frames, 4);
    put_be(common, 16, 2);
    // 8000 Hz as an 80-bit extended float.
    common += std::string("\x40\x0B\xFA\x00\x00\x00\x00\x00\x00\x00", 10);
    std::string sound;
    put_be(sound, 0, 4);
    put_be(sound, 0, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put_be(sound, i % 200, 2);
    std::string out = "FORM";
    put_be(out, static_cast<uint32_t>(4 + 8 + common.size() + 8 + sound.size()), 4);
    out += "AIFFCOMM";
    put_be(out, static_cast<uint32_t>(common.size()), 4);
    out += common;
    out += "SSND";
    put_be(out, static_cast<uint32_t>(sound.size()), 4);
    out += sound;
    return out;
}

TEST(SoundBank, OnlyFlacAndRiffWaveFilesReachTheDecoder)
{
    std::string error;
    auto const flac = sound_gen::encode_flac(sound_gen::Samples(1000, 0.25f), error);
    ASSERT_TRUE(flac.has_value()) << error;
    struct Case {
        char const* name;
        std::string bytes;
        bool decoded;
    };
    std::string riff_avi = wav_file(1, 8000, 100, 100);
    riff_avi.replace(8, 4, "AVI ");
    Case const cases[] = {
        { "FLAC", *flac, true },
        { "RIFF WAVE", wav_file(1, 8000, 100, 100), true },
        { "Sun audio", au_file(100), false },
        { "AIFF", aiff_file(100), false },
        { "RIFF of another kind", riff_avi, false },
        { "FLAC behind a tag", "ID3" + std::string(7, '\0') + *flac, false },
        { "Ogg", "OggS" + std::string(60, '\0'), false },
        { "a signature alone", "fLaC", false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto clip = decode_sound(test.bytes);
        EXPECT_EQ(clip.has_value(), test.decoded);
        if (!test.decoded && !clip.has_value() && test.bytes.size() > 4) {
            EXPECT_EQ(clip.error(), NOT_A_SOUND_FILE);
        }
    }

    // In the bank, such a file is left out with the bank's line.
    BankFolder folder;
    test::write_text_file(folder.file(SoundId::Gun2), au_file(100));
    test::LogCapture capture;
    auto bank = load_sound_bank(folder.path().string() + "/").try_recv();
    ASSERT_TRUE(bank.has_value());
    EXPECT_FALSE(bank->contains(SoundId::Gun2));
    EXPECT_EQ(capture.count(
                  BANK_TARGET, "sound: decode " + folder.file(SoundId::Gun2) + ": " + std::string(NOT_A_SOUND_FILE)),
        1u);
}

TEST(SoundBank, LoadsEveryClipOrLogsWhyOneIsLeftOut)
{
    struct Case {
        char const* name;
        // Spoils the folder; returns the log line expected for it (empty when all 60 load).
        std::string (*spoil)(BankFolder const&);
        SoundId missing;
    };
    Case const cases[] = {
        { "all present", [](BankFolder const&) { return std::string(); }, SoundId::None },
        { "hum removed",
            [](BankFolder const& folder) {
                std::filesystem::remove(folder.file(SoundId::Hum));
                return "sound: failed to load " + folder.file(SoundId::Hum);
            },
            SoundId::Hum },
        // Brick's clip is "wall.flac": a file named after the clip's name is not read for it.
        { "brick only under its own name",
            [](BankFolder const& folder) {
                std::filesystem::rename(folder.file(SoundId::Brick), folder.path() / "brick.flac");
                return "sound: failed to load " + folder.file(SoundId::Brick);
            },
            SoundId::Brick },
        { "gun1 not a sound file",
            [](BankFolder const& folder) {
                test::write_text_file(folder.file(SoundId::Gun1), "not a sound at all");
                return "sound: decode " + folder.file(SoundId::Gun1) + ": ";
            },
            SoundId::Gun1 },
        { "explode1 larger than the cap",
            [](BankFolder const& folder) {
                test::write_text_file(folder.file(SoundId::Explode1), std::string(MAX_SOUND_FILE_BYTES + 1, 'x'));
                return "sound: failed to load " + folder.file(SoundId::Explode1);
            },
            SoundId::Explode1 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        BankFolder folder;
        std::string const expected_line = test.spoil(folder);
        test::LogCapture capture;
        auto receiver = load_sound_bank(folder.path().string() + "/");
        auto bank = receiver.try_recv();
        ASSERT_TRUE(bank.has_value());
        bool const one_missing = test.missing != SoundId::None;
        EXPECT_EQ(bank->size(), one_missing ? 59u : 60u);
        std::string const count_line = one_missing ? "sound: loaded 59/60 clips" : "sound: loaded 60/60 clips";
        EXPECT_EQ(capture.count(BANK_TARGET, count_line), 1u);
        if (one_missing) {
            EXPECT_FALSE(bank->contains(test.missing));
            EXPECT_TRUE(capture.contains(std::string(BANK_TARGET) + "] " + expected_line)) << expected_line;
            EXPECT_EQ(capture.lines().size(), 2u);
        } else {
            EXPECT_EQ(capture.lines().size(), 1u);
        }
        EXPECT_FALSE(bank->contains(SoundId::None));
        EXPECT_TRUE(bank->contains(SoundId::Bong93));
    }
}

TEST(SoundBank, AnEmptyFolderStillSendsAnEmptyBank)
{
    test::TempDir empty;
    test::LogCapture capture;
    auto receiver = load_sound_bank(empty.path());
    auto bank = receiver.try_recv();
    ASSERT_TRUE(bank.has_value());
    EXPECT_EQ(bank->size(), 0u);
    EXPECT_EQ(capture.count(BANK_TARGET, "sound: loaded 0/60 clips"), 1u);
    capture.stop();
    EXPECT_EQ(capture.records(), 61u) << "one line for each clip missing, some folded";
}

TEST(SoundBank, DecodesMonoAndStereoClips)
{
    struct Case {
        uint32_t channels;
        uint32_t rate;
        uint32_t frames;
    };
    Case const cases[] = { { 1, 44100, 1000 }, { 2, 22050, 777 }, { 1, 8000, 1 }, { 2, 192000, 5000 } };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << test.channels << " channels at " << test.rate);
        auto clip = decode_sound(wav_file(test.channels, test.rate, test.frames, test.frames));
        ASSERT_TRUE(clip.has_value()) << clip.error();
        EXPECT_EQ(clip->channels, test.channels);
        EXPECT_EQ(clip->sample_rate, test.rate);
        EXPECT_EQ(clip->frames(), test.frames);
        EXPECT_EQ(clip->samples.back(), static_cast<int16_t>((test.channels * test.frames - 1) % 200));
    }
}

// A FLAC file's signature and stream information block (as the first and not the last block), then `metadata`, then
// the audio frames of `flac` when `with_frames`.
std::string flac_with(std::string const& flac, std::string const& metadata, bool with_frames = true)
{
    constexpr std::size_t STREAM_INFO_END = 4 + 4 + 34;
    std::size_t frames = 4;
    for (bool last = false; !last;) {
        auto const byte = [&](std::size_t at) { return static_cast<uint8_t>(flac.at(frames + at)); };
        last = (byte(0) & 0x80) != 0;
        frames += 4 + (std::size_t { byte(1) } << 16 | std::size_t { byte(2) } << 8 | byte(3));
    }
    std::string bytes = flac.substr(0, STREAM_INFO_END);
    bytes[4] = 0x00;
    bytes += metadata;
    if (with_frames)
        bytes += flac.substr(frames);
    return bytes;
}

// Playing needs the stream information and the frames alone: the library reads no other metadata, whatever it
// claims, and such a file plays as the same file without it.
TEST(SoundBank, FlacMetadataOtherThanTheStreamInformationIsNotRead)
{
    std::string error;
    sound_gen::Samples tone(3000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(i % 100) / 200.0f;
    auto const flac = sound_gen::encode_flac(tone, error);
    ASSERT_TRUE(flac.has_value()) << error;
    auto const plain = decode_sound(*flac);
    ASSERT_TRUE(plain.has_value()) << plain.error();

    std::string comments_of_billions("\x84\x00\x00\x0c", 4);
    comments_of_billions += std::string("\x04\x00\x00\x00vend\x7a\x08\xee\xb4", 12);
    // Read as one more block, these bytes after a comment block the library cannot parse asked it for 12 MiB.
    std::string const derailing("\xaf\xc5\x06\x8f", 4);
    struct Case {
        char const* what;
        std::string metadata;
    };
    Case const cases[] = {
        { "a comment block claiming three billion comments", comments_of_billions },
        { "such a block, then bytes that read as a 12 MiB block", comments_of_billions + derailing },
        { "an application block and padding",
            std::string("\x02\x00\x00\x06", 4) + "appl\x01\x02" + std::string("\x81\x00\x00\x02\x00\x00", 6) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const clip = decode_sound(flac_with(*flac, c.metadata));
        ASSERT_TRUE(clip.has_value()) << clip.error();
        EXPECT_EQ(clip->samples, plain->samples);
        EXPECT_EQ(clip->sample_rate, plain->sample_rate);
    }
}

TEST(SoundBank, RefusesFilesBeyondItsLimits)
{
    std::string error;
    // FLAC packs silence into almost nothing: a tiny file that would decode past the frame cap.
    auto const long_silence = sound_gen::encode_flac(sound_gen::Samples(MAX_CLIP_FRAMES + 1, 0.0f), error);
    ASSERT_TRUE(long_silence.has_value()) << error;
    ASSERT_LT(long_silence->size(), 64u * 1024u);

    struct Case {
        char const* name;
        std::string bytes;
        char const* error_part;
    };
    Case const cases[] = {
        { "empty", "", "" },
        { "noise", std::string(4096, '\x5A'), "" },
        { "three channels", wav_file(3, 44100, 100, 100), "3 channels" },
        { "rate too low", wav_file(1, 4000, 100, 100), "sample rate 4000 Hz" },
        { "rate too high", wav_file(1, 384000, 100, 100), "sample rate 384000 Hz" },
        { "too long", wav_file(1, 48000, MAX_CLIP_FRAMES + 1, MAX_CLIP_FRAMES + 1), "longer than 480000 frames" },
        { "long silence packed small", *long_silence, "longer than 480000 frames" },
        // The FLAC library allocates what a metadata block declares before it reads it: 16 MiB for 14 bytes.
        { "a FLAC metadata block longer than the file",
            flac_with(*long_silence, std::string("\x02\xff\xff\xff", 4) + "abc", false),
            FLAC_METADATA_PAST_THE_END.data() },
        { "FLAC metadata without a last block", flac_with(*long_silence, "", false),
            FLAC_METADATA_PAST_THE_END.data() },
        { "a FLAC metadata block of the invalid type", flac_with(*long_silence, std::string("\xff\x00\x00\x00", 4)),
            FLAC_INVALID_METADATA.data() },
        { "FLAC beginning with a comment block", std::string("fLaC\x84\x00\x00\x00", 8),
            FLAC_WITHOUT_STREAM_INFO.data() },
        { "FLAC stream information of the wrong size", std::string("fLaC\x80\x00\x00\x21", 8) + std::string(33, 'i'),
            FLAC_WITHOUT_STREAM_INFO.data() },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto clip = decode_sound(test.bytes);
        ASSERT_FALSE(clip.has_value());
        EXPECT_NE(clip.error().find(test.error_part), std::string::npos) << clip.error();
    }
    // A header may claim far more than the file holds: only what is there is decoded, and nothing is reserved
    // past the cap.
    auto const claims_more = decode_sound(wav_file(1, 44100, 300, 0x3FFFFFFF));
    ASSERT_TRUE(claims_more.has_value()) << claims_more.error();
    EXPECT_EQ(claims_more->frames(), 300u);
    EXPECT_LE(claims_more->samples.capacity(), MAX_CLIP_FRAMES);
}

}
}
