// Decoding the built-in icon.
#include "launch/window_icon.h"

#include "assets/embedded_assets.h"
#include "base/log.h"
#include "render/image_decode.h"

namespace quellix::app {

std::optional<WindowIcon> program_icon()
{
    auto decoded = render::decode_image(
        assets::program_icon_bmp(), render::ImageLimits::exactly(assets::PROGRAM_ICON_SIZE, assets::PROGRAM_ICON_SIZE));
    // If decoding fails, nothing is changed and the window system's own icon stays.
    if (!decoded) {
        base::QUELLIX_LOG.warn("the program icon could not be decoded; the window keeps the system's icon");
        return std::nullopt;
    }
    WindowIcon icon { decoded->width, decoded->height, std::move(decoded->pixels) };
    // Black is the see-through colour of all the program's pictures.
    for (std::size_t at = 0; at + 3 < icon.rgba.size(); at += 4) {
        if (icon.rgba[at] == 0 && icon.rgba[at + 1] == 0 && icon.rgba[at + 2] == 0)
            icon.rgba[at + 3] = 0;
    }
    return icon;
}

}
