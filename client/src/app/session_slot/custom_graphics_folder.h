// The player's own pictures for the custom graphics: a folder of files named after the slots ("ship1.png",
// "bombs.bmp"), read at every session start on a worker that posts one custom-graphic event per slot.
#pragma once

#include "app_events/app_event.h"
#include "base/thread.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quellix::app {

/// The folder's name inside the per-user data folder.
inline constexpr char const* CUSTOM_GRAPHICS_FOLDER_NAME = "graphics";

/// The most bytes a picture file of a slot `width` x `height` may hold: room for 16-bit RGBA texels unpacked,
/// with their headers and ancillary chunks. A larger file is not read.
uint64_t max_custom_graphic_file_bytes(uint32_t width, uint32_t height);

/// The custom-graphic events for `folder`, in slot order: the bytes of each slot's picture ("<name>.png", else
/// "<name>.bmp"; names are matched exactly), and a clear for each slot of `applied` whose picture is gone. A file
/// that is too large or cannot be read is logged and skipped; what it would have replaced stays as it is.
std::vector<app_event::LoadCustomGraphics> read_custom_graphics(
    std::filesystem::path const& folder, std::set<std::string> const& applied);

/// Reads `folder` on a worker and posts its events through `proxy`. None when no worker could start (logged).
std::optional<base::Thread> start_custom_graphics_reader(
    EventLoopProxy proxy, std::filesystem::path folder, std::set<std::string> applied);

}
