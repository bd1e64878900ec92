// lvz images as textures and sheet replacements.
#include "game_view/lvz_textures.h"

#include "base/neutralise.h"
#include "lvz/lvz_log_targets.h"
#include "render/image_decode.h"

namespace quellix::game_view {

namespace {

// The part of a name before its first '.', or the whole name when it has none: "ship3.png" gives
// "ship3".
std::string_view stem(std::string_view file_name) { return file_name.substr(0, file_name.find('.')); }

}

// Only the sheet's own file stem is lowered, so an lvz name matches only when it is written in
// lower case; the first sheet in SHEETS order that matches wins.
std::optional<render::SheetId> lvz_sheet_name(std::string_view file_name)
{
    std::string_view const name = stem(file_name);
    for (std::size_t i = 0; i < render::SHEET_COUNT; ++i) {
        auto const id = static_cast<render::SheetId>(i);
        // The bomb flash has no lvz name.
        if (id == render::SheetId::BombFlash)
            continue;
        std::string_view const file = stem(render::SHEETS[i].file);
        if (file.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            char const lower = file[k] >= 'A' && file[k] <= 'Z' ? static_cast<char>(file[k] - 'A' + 'a') : file[k];
            same = lower == name[k];
        }
        if (same)
            return id;
    }
    return std::nullopt;
}

// Whatever the budget still leaves, at four bytes a texel; once the held bytes reach the budget,
// no texels are left. With 255 MiB held, 1 MiB is left, which is 262144 texels.
render::ImageLimits lvz_picture_limits(std::size_t held_bytes)
{
    std::size_t const left = held_bytes < LVZ_PICTURE_BYTES_PER_ARENA ? LVZ_PICTURE_BYTES_PER_ARENA - held_bytes : 0;
    return render::OUTSIDE_IMAGE_LIMITS.with_max_texels(left / 4);
}

// Letter case counts, and only one digit from 1 to 8 is taken: "ship9" and "ship10" give none.
std::optional<uint8_t> lvz_ship_name(std::string_view file_name)
{
    std::string_view const name = stem(file_name);
    if (name.size() == 5 && name.substr(0, 4) == "ship" && name[4] >= '1' && name[4] <= '8')
        return static_cast<uint8_t>(name[4] - '0');
    return std::nullopt;
}

void load_lvz_textures(render::RenderFrame& frame, render::TextureMaker& maker, render::GameSprites& sprites,
    std::span<std::shared_ptr<lvz::LvzContainer const> const> archives, uint32_t generation,
    std::optional<uint32_t>& seen_generation)
{
    auto& lvz = frame.lvz_textures();
    // A new generation puts the classic sheets back before any image of the new archives is
    // loaded.
    if (seen_generation != generation) {
        frame.reset_sprite_sheets(maker, sprites);
        seen_generation = generation;
    }
    // One name map per archive, by position; it grows with the archives and is never shrunk here.
    if (lvz.archives.size() < archives.size())
        lvz.archives.resize(archives.size());
    std::size_t handled = 0;
    // The count spans all archives, so a frame handles at most LVZ_FILES_PER_FRAME files in total.
    for (std::size_t a = 0; a < archives.size() && handled < LVZ_FILES_PER_FRAME; ++a) {
        if (!archives[a])
            continue;
        auto& names = lvz.archives[a];
        for (auto const& file : archives[a]->files) {
            if (handled == LVZ_FILES_PER_FRAME)
                break;
            // Files already in the map are passed over, so the next frame goes on where this one
            // stopped.
            if (names.contains(file.name))
                continue;
            ++handled;
            auto image = render::decode_image(file.bytes, lvz_picture_limits(lvz.picture_bytes));
            if (!image) {
                // An unsupported format with no detail is taken as a file that is not an image, so
                // it is only traced.
                if (image.error().kind == render::ImageError::Kind::UnsupportedFormat && image.error().detail.empty())
                    lvz::LVZ_LOG.trace("Lvz file '{}' not image.", file.name);
                else
                    lvz::LVZ_LOG.warn("lvz image '{}' not loaded: {}", base::Neutralised { file.name },
                        render::to_string(image.error()));
                // A file that fails is still recorded, with NO_TEXTURE, so it is not decoded
                // again.
                names.emplace(file.name, render::NO_TEXTURE);
                continue;
            }
            lvz.picture_bytes += image->pixels.size();
            // Ship names are tried before sheet names.
            if (auto const ship = lvz_ship_name(file.name)) {
                auto const frames = render::upload_whole_sheet(
                    maker, *image, render::SHIP_GRAPHIC_COLUMNS, render::SHIP_GRAPHIC_ROWS, true);
                render::set_sheet(sprites, *ship, frames);
                lvz.sheet_textures.push_back(frames.texture_id);
            } else if (auto const sheet = lvz_sheet_name(file.name)) {
                auto const& info = render::sheet_info(*sheet);
                auto& replaced = sprites.overrides[render::sheet_index(*sheet)];
                replaced = render::upload_whole_sheet(
                    maker, *image, info.columns, info.rows, *sheet == render::SheetId::Ships);
                lvz.sheet_textures.push_back(replaced.texture_id);
            }
            // Each decoded picture is also a texture under its file name, even when it replaced a
            // sheet.
            uint32_t const id = maker.make_texture(*image);
            names.emplace(file.name, id);
            lvz.handled_files.insert(file.name);
        }
    }
}

}
