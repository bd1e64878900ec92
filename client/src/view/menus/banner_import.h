// A banner from a picture file dropped on the window: the file read with a size cap, decoded as PNG, BMP or JPEG
// (a declared size past the cap refused before decoding), brought to 12 x 8 (an exact 12 x 8 kept, any other size
// resampled with a two-pass triangle filter) and matched to the banner palette in linear light.
#pragma once

#include "base/result.h"
#include "render/image.h"
#include "render/image_decode.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quellix::menus {

/// The most bytes a dropped banner picture may hold: it is read whole into memory, and no sensible banner
/// source comes near this.
inline constexpr std::size_t MAX_BANNER_FILE_BYTES = std::size_t { 4 } << 20;
/// The largest picture decoded for a banner: 16 MiB once decoded, refused from its header before decoding.
inline constexpr render::ImageLimits BANNER_SOURCE_LIMITS = render::ImageLimits::at_most(2048, 2048);

inline constexpr char const* BANNER_READ_ERROR = "Could not read that file";
inline constexpr char const* BANNER_DECODE_ERROR = "Not an image this game reads (PNG, BMP or JPEG)";
inline constexpr char const* BANNER_CONVERT_ERROR = "Could not turn that into a banner";

using BannerBytes = std::array<uint8_t, 96>;

/// The 96 banner indices of a dropped file, or the text the menu shows.
base::Result<BannerBytes, std::string> read_dropped_file(std::filesystem::path const& path);

/// The 96 indices of a picture file's bytes, or the text the menu shows.
base::Result<BannerBytes, std::string> import_banner_image(std::span<uint8_t const> file);

/// The picture at 12 x 8: an exact 12 x 8 unchanged, else resampled vertically then horizontally with a triangle
/// filter; an empty picture gives a transparent one.
render::RgbaImage resample_to_banner(render::RgbaImage const& image);

/// The 96 palette indices of a 12 x 8 RGBA picture: 0 for a transparent pixel, else the nearest palette colour in
/// linear light (lowest index on ties); none for a picture of another size.
std::optional<BannerBytes> quantize_banner(render::RgbaImage const& image);

}
