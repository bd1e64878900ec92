// Reading the clips on parallel tasks and decoding them with libsndfile from memory.
#include "audio/sound_bank.h"

#include "audio/audio_log_targets.h"
#include "base/thread.h"
#include "platform/file_io.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace quellix::audio {

namespace {

/// Reading is mostly waiting on the disk, so a few readers are enough, whatever the number of cores.
constexpr unsigned MAX_READERS = 8;
/// Frames decoded per read call: the clip grows by this much at most past what it holds.
constexpr std::size_t DECODE_CHUNK_FRAMES = 4096;

using sound::SoundId;

// libsndfile reads the file through these callbacks over the bytes in memory; every position stays inside
// them whatever the decoder asks.
struct MemoryReader {
    std::string_view bytes;
    sf_count_t position { 0 };
};

MemoryReader& reader_of(void* user) { return *static_cast<MemoryReader*>(user); }

sf_count_t reader_length(void* user) { return static_cast<sf_count_t>(reader_of(user).bytes.size()); }

sf_count_t reader_seek(sf_count_t offset, int whence, void* user)
{
    auto& reader = reader_of(user);
    auto const size = static_cast<sf_count_t>(reader.bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = reader.position;
    else if (whence == SEEK_END)
        base = size;
    else if (whence != SEEK_SET)
        return -1;
    // Offsets from the decoder can be anything; keep the sum from overflowing and the position in the file.
    if (offset > size || offset < -size)
        return -1;
    sf_count_t const target = base + offset;
    if (target < 0 || target > size)
        return -1;
    reader.position = target;
    return target;
}

sf_count_t reader_read(void* destination, sf_count_t count, void* user)
{
    auto& reader = reader_of(user);
    auto const size = static_cast<sf_count_t>(reader.bytes.size());
    if (count <= 0)
        return 0;
    sf_count_t const available = std::min(count, size - reader.position);
    std::memcpy(destination, reader.bytes.data() + reader.position, static_cast<std::size_t>(available));
    reader.position += available;
    return available;
}

sf_count_t reader_write(void const*, sf_count_t, void*) { return 0; }

sf_count_t reader_tell(void* user) { return reader_of(user).position; }

// The FLAC library reads a metadata block by its 24-bit length, allocating that much before it reads it, and a
// block it cannot parse (a comment block claiming billions of comments) leaves it reading the next bytes as one
// more block: a file of a few bytes could have it hold 16 MiB or more. Playing needs only the stream information,
// so the library is given the file with that block alone and the audio frames after the last block. Every block
// must lie within the file.
base::Result<std::string, std::string> flac_without_extra_metadata(std::string_view bytes)
{
    constexpr std::size_t SIGNATURE_BYTES = 4;
    constexpr std::size_t BLOCK_HEADER_BYTES = 4;
    constexpr std::size_t STREAM_INFO_BYTES = 34;
    constexpr uint8_t LAST_BLOCK = 0x80;
    constexpr uint8_t STREAM_INFO = 0x00;
    constexpr uint8_t INVALID_TYPE = 0x7F;
    std::size_t position = SIGNATURE_BYTES;
    std::string_view stream_info;
    for (;;) {
        if (bytes.size() - position < BLOCK_HEADER_BYTES)
            return Unexpected(std::string(FLAC_METADATA_PAST_THE_END));
        auto const byte = [&](std::size_t offset) { return static_cast<uint8_t>(bytes[position + offset]); };
        uint8_t const kind = byte(0);
        std::size_t const length = std::size_t { byte(1) } << 16 | std::size_t { byte(2) } << 8 | byte(3);
        bool const first = position == SIGNATURE_BYTES;
        position += BLOCK_HEADER_BYTES;
        if (first && ((kind & INVALID_TYPE) != STREAM_INFO || length != STREAM_INFO_BYTES))
            return Unexpected(std::string(FLAC_WITHOUT_STREAM_INFO));
        if ((kind & INVALID_TYPE) == INVALID_TYPE)
            return Unexpected(std::string(FLAC_INVALID_METADATA));
        if (length > bytes.size() - position)
            return Unexpected(std::string(FLAC_METADATA_PAST_THE_END));
        if (first)
            stream_info = bytes.substr(position, length);
        position += length;
        if ((kind & LAST_BLOCK) != 0)
            break;
    }
    std::string audio;
    audio.reserve(SIGNATURE_BYTES + BLOCK_HEADER_BYTES + STREAM_INFO_BYTES + bytes.size() - position);
    audio.append(bytes.substr(0, SIGNATURE_BYTES));
    audio.push_back(static_cast<char>(LAST_BLOCK | STREAM_INFO));
    audio.append({ '\0', '\0', static_cast<char>(STREAM_INFO_BYTES) });
    audio.append(stream_info);
    audio.append(bytes.substr(position));
    return audio;
}

std::string path_text(std::filesystem::path const& folder, SoundId id)
{
    std::string text = folder.string();
    if (!text.empty() && !text.ends_with('/'))
        text += '/';
    text += sound::sound_file_name(id);
    return text;
}

// Reads every file on a few threads; the calling thread reads too, and reads alone when no thread starts.
std::vector<std::optional<SoundFile>> read_all_files(std::filesystem::path const& folder)
{
    std::vector<std::optional<SoundFile>> files(sound::SOUND_CLIP_COUNT);
    std::atomic<std::size_t> next { 0 };
    auto read_some = [&files, &next, &folder] {
        for (std::size_t index = next++; index < files.size(); index = next++)
            files[index] = load_sound_file(static_cast<SoundId>(index), folder);
    };
    unsigned const readers = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_READERS) - 1;
    std::vector<base::Thread> threads;
    for (unsigned i = 0; i < readers; ++i) {
        auto thread = base::Thread::spawn("sound-bank-read", read_some);
        if (!thread)
            break;
        threads.push_back(std::move(*thread));
    }
    read_some();
    for (auto& thread : threads)
        thread.join();
    return files;
}

}

void SoundBank::insert(SoundId id, SoundClip clip)
{
    auto const index = static_cast<std::size_t>(id);
    if (index < m_clips.size())
        m_clips[index] = std::move(clip);
}

SoundClip const* SoundBank::find(SoundId id) const
{
    auto const index = static_cast<std::size_t>(id);
    if (index >= m_clips.size() || !m_clips[index])
        return nullptr;
    return &*m_clips[index];
}

std::size_t SoundBank::size() const
{
    return static_cast<std::size_t>(
        std::count_if(m_clips.begin(), m_clips.end(), [](auto const& clip) { return clip.has_value(); }));
}

SoundFileFormat sound_file_format(std::string_view bytes)
{
    if (bytes.starts_with("fLaC"))
        return SoundFileFormat::Flac;
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WAVE")
        return SoundFileFormat::Wave;
    return SoundFileFormat::Other;
}

SoundFile load_sound_file(SoundId id, std::filesystem::path const& folder)
{
    std::string path = path_text(folder, id);
    auto bytes = platform::read_file(path, MAX_SOUND_FILE_BYTES);
    return { id, std::move(path), std::move(bytes) };
}

base::Result<SoundClip, std::string> decode_sound(std::string_view bytes)
{
    // The decoding library reads every format it knows, each with its own parser: only the two the game's
    // sounds come in are handed to it, by their signature and then by what the library found.
    auto const format = sound_file_format(bytes);
    if (format == SoundFileFormat::Other)
        return Unexpected(std::string(NOT_A_SOUND_FILE));
    std::string flac;
    if (format == SoundFileFormat::Flac) {
        auto audio = flac_without_extra_metadata(bytes);
        if (!audio)
            return Unexpected(std::move(audio).error());
        flac = std::move(*audio);
        bytes = flac;
    }
    SF_VIRTUAL_IO io { reader_length, reader_seek, reader_read, reader_write, reader_tell };
    MemoryReader reader { bytes, 0 };
    SF_INFO info {};
    std::unique_ptr<SNDFILE, decltype(&sf_close)> file(sf_open_virtual(&io, SFM_READ, &info, &reader), sf_close);
    if (!file)
        return Unexpected(std::string(sf_strerror(nullptr)));
    int const found = info.format & SF_FORMAT_TYPEMASK;
    bool const as_signed = format == SoundFileFormat::Flac ? found == SF_FORMAT_FLAC
                                                           : found == SF_FORMAT_WAV || found == SF_FORMAT_WAVEX;
    if (!as_signed)
        return Unexpected(std::string(NOT_A_SOUND_FILE));
    if (info.channels < 1 || static_cast<uint32_t>(info.channels) > MAX_CLIP_CHANNELS)
        return Unexpected(fmt::format("{} channels (1 or {} are played)", info.channels, MAX_CLIP_CHANNELS));
    if (info.samplerate < static_cast<int>(MIN_CLIP_SAMPLE_RATE)
        || info.samplerate > static_cast<int>(MAX_CLIP_SAMPLE_RATE))
        return Unexpected(fmt::format(
            "sample rate {} Hz is outside {} to {} Hz", info.samplerate, MIN_CLIP_SAMPLE_RATE, MAX_CLIP_SAMPLE_RATE));

    SoundClip clip;
    clip.channels = static_cast<uint32_t>(info.channels);
    clip.sample_rate = static_cast<uint32_t>(info.samplerate);
    // The header's frame count is a claim: reserve by it only within the cap, and read in chunks until the data
    // ends, so a clip never holds more than the cap and one chunk.
    if (info.frames > 0)
        clip.samples.reserve(
            std::min<std::size_t>(static_cast<std::size_t>(info.frames), MAX_CLIP_FRAMES) * clip.channels);
    std::vector<int16_t> chunk(DECODE_CHUNK_FRAMES * clip.channels);
    for (;;) {
        sf_count_t const got = sf_readf_short(file.get(), chunk.data(), static_cast<sf_count_t>(DECODE_CHUNK_FRAMES));
        if (got <= 0)
            break;
        if (clip.frames() + static_cast<std::size_t>(got) > MAX_CLIP_FRAMES)
            return Unexpected(fmt::format("longer than {} frames", MAX_CLIP_FRAMES));
        clip.samples.insert(clip.samples.end(), chunk.begin(),
            chunk.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(got) * clip.channels));
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        return Unexpected(std::string(sf_strerror(file.get())));
    if (clip.samples.empty())
        return Unexpected(std::string("no samples"));
    return clip;
}

void run_sound_bank_load(base::Sender<SoundBank> const& sender, std::filesystem::path const& folder)
{
    SoundBank bank;
    for (auto& file : read_all_files(folder)) {
        if (!file)
            continue;
        if (!file->bytes) {
            BANK_LOG.error("sound: failed to load {}", file->path);
            continue;
        }
        auto clip = decode_sound(*file->bytes);
        if (!clip) {
            BANK_LOG.error("sound: decode {}: {}", file->path, clip.error());
            continue;
        }
        bank.insert(file->id, std::move(*clip));
    }
    BANK_LOG.debug("sound: loaded {}/{} clips", bank.size(), sound::SOUND_CLIP_COUNT);
    (void)sender.send(std::move(bank));
}

base::Receiver<SoundBank> load_sound_bank(std::filesystem::path const& folder)
{
    auto [sender, receiver] = base::make_channel<SoundBank>();
    run_sound_bank_load(sender, folder);
    return std::move(receiver);
}

}
