// libsndfile writes through virtual I/O into a growing buffer, so the file can be compared with the one on
// disk before anything is written.
#include "flac_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quellix::sound_gen {

namespace {

struct MemoryFile {
    std::string bytes;
    sf_count_t position { 0 };
};

MemoryFile& file_of(void* user) { return *static_cast<MemoryFile*>(user); }

sf_count_t memory_length(void* user) { return static_cast<sf_count_t>(file_of(user).bytes.size()); }

sf_count_t memory_seek(sf_count_t offset, int whence, void* user)
{
    auto& file = file_of(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = file.position;
    else if (whence == SEEK_END)
        base = static_cast<sf_count_t>(file.bytes.size());
    file.position = std::max<sf_count_t>(0, base + offset);
    return file.position;
}

sf_count_t memory_read(void* destination, sf_count_t count, void* user)
{
    auto& file = file_of(user);
    auto const size = static_cast<sf_count_t>(file.bytes.size());
    sf_count_t const available = std::clamp<sf_count_t>(size - file.position, 0, count);
    std::memcpy(destination, file.bytes.data() + file.position, static_cast<std::size_t>(available));
    file.position += available;
    return available;
}

sf_count_t memory_write(void const* source, sf_count_t count, void* user)
{
    auto& file = file_of(user);
    auto const end = static_cast<std::size_t>(file.position + count);
    if (file.bytes.size() < end)
        file.bytes.resize(end);
    std::memcpy(file.bytes.data() + file.position, source, static_cast<std::size_t>(count));
    file.position += count;
    return count;
}

sf_count_t memory_tell(void* user) { return file_of(user).position; }

}

std::optional<std::string> encode_flac(Samples const& samples, std::string& error)
{
    SF_VIRTUAL_IO io { memory_length, memory_seek, memory_read, memory_write, memory_tell };
    MemoryFile file;
    SF_INFO info {};
    info.samplerate = SAMPLE_RATE;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, decltype(&sf_close)> writer(sf_open_virtual(&io, SFM_WRITE, &info, &file), sf_close);
    if (!writer) {
        error = sf_strerror(nullptr);
        return std::nullopt;
    }
    // Values are kept below full scale by the finishing steps; clipping is a guard, never a shaping tool.
    sf_command(writer.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    auto const count = static_cast<sf_count_t>(samples.size());
    if (sf_writef_float(writer.get(), samples.data(), count) != count) {
        error = sf_strerror(writer.get());
        return std::nullopt;
    }
    if (sf_close(writer.release()) != 0) {
        error = "closing the encoder failed";
        return std::nullopt;
    }
    return std::move(file.bytes);
}

}
