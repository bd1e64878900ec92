// The sound bank: the 60 clips read at start-up on parallel tasks, decoded in memory, kept by SoundId and handed
// to the sound engine once over a channel.
#pragma once

#include "base/channel.h"
#include "base/result.h"
#include "sound/sound_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quellix::audio {

/// A sound file holds at most this many bytes; a larger one is not read, so a file of any size costs at most this
/// much memory. The stand-in clips are about 100 KiB at most.
inline constexpr std::size_t MAX_SOUND_FILE_BYTES = 4 * 1024 * 1024;
/// A clip decodes to at most this many frames (10 s at 48 kHz), whatever its header claims: FLAC packs silence
/// so tightly that a small file could otherwise ask for gigabytes. Two channels of 16 bits make this 1.9 MB.
inline constexpr std::size_t MAX_CLIP_FRAMES = 480'000;
inline constexpr uint32_t MIN_CLIP_SAMPLE_RATE = 8'000;
inline constexpr uint32_t MAX_CLIP_SAMPLE_RATE = 192'000;
/// Mono or stereo; the game pans mono clips.
inline constexpr uint32_t MAX_CLIP_CHANNELS = 2;

/// One decoded clip: 16-bit samples, interleaved when it has two channels.
struct SoundClip {
    std::vector<int16_t> samples;
    uint32_t channels { 1 };
    uint32_t sample_rate { 0 };

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

/// The decoded clips by SoundId; a clip that failed to load is absent. Built once, then only read.
class SoundBank {
public:
    /// Keeps `clip` under `id`; `SoundId::None` is never stored.
    void insert(sound::SoundId id, SoundClip clip);
    /// The clip of `id`, or nullptr when it is absent (or `id` names no clip).
    SoundClip const* find(sound::SoundId id) const;
    bool contains(sound::SoundId id) const { return find(id) != nullptr; }
    /// The number of clips held.
    std::size_t size() const;

private:
    std::array<std::optional<SoundClip>, sound::SOUND_CLIP_COUNT> m_clips;
};

/// What reading one clip's file gave: its SoundId, the path it was read from, and the bytes or the failure.
struct SoundFile {
    sound::SoundId id { sound::SoundId::None };
    std::string path;
    base::Result<std::string, std::error_code> bytes;
};

/// Reads the whole file of `id` from `folder` (the game folder's "www/sounds/" unless a test names another);
/// no decoding. A file larger than MAX_SOUND_FILE_BYTES fails.
SoundFile load_sound_file(sound::SoundId id, std::filesystem::path const& folder);

/// The formats the bank takes, told by the file's first bytes.
enum class SoundFileFormat : uint8_t {
    /// "fLaC".
    Flac,
    /// "RIFF", a length, "WAVE".
    Wave,
    Other,
};

SoundFileFormat sound_file_format(std::string_view bytes);

/// The failure of a file that is neither FLAC nor RIFF WAVE.
inline constexpr std::string_view NOT_A_SOUND_FILE = "not a FLAC or RIFF WAVE file";
/// The failures of a FLAC file whose metadata blocks cannot be walked before the decoding library sees them: the
/// stream information is not the first block, a block runs past the end (or none is marked the last), or a block
/// has the type reserved as invalid.
inline constexpr std::string_view FLAC_WITHOUT_STREAM_INFO = "the FLAC file does not begin with its stream information";
inline constexpr std::string_view FLAC_METADATA_PAST_THE_END = "a FLAC metadata block runs past the end of the file";
inline constexpr std::string_view FLAC_INVALID_METADATA = "an invalid FLAC metadata block";

/// Decodes a whole sound file held in memory, FLAC or RIFF WAVE, into a clip; the text of the failure otherwise
/// (NOT_A_SOUND_FILE for any other format, which is never handed to the decoding library). The file is
/// untrusted: a FLAC file's metadata blocks must lie within it, and the library reads only its stream information
/// and its audio; its channels, rate and length are checked against the limits above before and while it is
/// decoded.
base::Result<SoundClip, std::string> decode_sound(std::string_view bytes);

/// The load itself: reads the 60 files together on parallel tasks, then decodes them in SoundId order, logs each
/// failure and the number of clips loaded, and sends the bank on `sender` (a failed send is ignored).
void run_sound_bank_load(base::Sender<SoundBank> const& sender, std::filesystem::path const& folder);

/// Runs the whole load before it returns; the receiving end then already holds the bank.
base::Receiver<SoundBank> load_sound_bank(std::filesystem::path const& folder = sound::SOUND_FOLDER);

}
