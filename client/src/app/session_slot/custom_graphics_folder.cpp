// Reading the custom graphics folder.
#include "session_slot/custom_graphics_folder.h"

#include "base/log.h"
#include "platform/file_io.h"
#include "render/custom_graphics.h"

#include <array>

namespace quellix::app {

namespace {

/// The worker's name in logs (15 characters, so the OS keeps it whole).
constexpr char const* READER_THREAD = "custom-graphics";

/// What a picture file holds besides its texels: headers, palettes, metadata chunks.
constexpr uint64_t FILE_OVERHEAD_BYTES = 256 * 1024;
/// 16-bit red, green, blue and alpha.
constexpr uint64_t MAX_BYTES_PER_TEXEL = 8;

constexpr std::array<char const*, 2> EXTENSIONS { ".png", ".bmp" };

}

uint64_t max_custom_graphic_file_bytes(uint32_t width, uint32_t height)
{
    return uint64_t { width } * height * MAX_BYTES_PER_TEXEL + uint64_t { height } + FILE_OVERHEAD_BYTES;
}

std::vector<app_event::LoadCustomGraphics> read_custom_graphics(
    std::filesystem::path const& folder, std::set<std::string> const& applied)
{
    std::vector<app_event::LoadCustomGraphics> events;
    for (auto const& slot : render::CUSTOM_GRAPHIC_SLOTS) {
        std::string const name(slot.name);
        bool found = false;
        for (char const* extension : EXTENSIONS) {
            auto const path = folder / (name + extension);
            std::error_code error;
            // The folder is the player's: only regular files are read, and none larger than its slot needs.
            if (!std::filesystem::is_regular_file(path, error))
                continue;
            found = true;
            auto const bytes = platform::read_file(path, max_custom_graphic_file_bytes(slot.width, slot.height));
            if (!bytes) {
                base::QUELLIX_LOG.warn(
                    "custom graphic \"{}\" not read from {}: {}", name, path.string(), bytes.error().message());
                break;
            }
            events.push_back({ name, std::vector<uint8_t>(bytes->begin(), bytes->end()) });
            break;
        }
        if (!found && applied.contains(name))
            events.push_back({ name, std::nullopt });
    }
    return events;
}

std::optional<base::Thread> start_custom_graphics_reader(
    EventLoopProxy proxy, std::filesystem::path folder, std::set<std::string> applied)
{
    auto thread = base::Thread::spawn(READER_THREAD, [proxy, folder = std::move(folder), applied = std::move(applied)] {
        for (auto& event : read_custom_graphics(folder, applied)) {
            // The loop has ended: nobody is left to draw them.
            if (!proxy.send_event(std::move(event)))
                return;
        }
    });
    if (!thread) {
        base::QUELLIX_LOG.warn("could not start reading the custom graphics: {}", base::to_string(thread.error()));
        return std::nullopt;
    }
    return std::move(*thread);
}

}
