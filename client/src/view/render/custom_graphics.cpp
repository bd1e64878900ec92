// The slot table and the importer's checks.
#include "render/custom_graphics.h"

#include "player/player.h"
#include "render/image_decode.h"

#include <fmt/format.h>

namespace quellix::render {

namespace {

using G = CustomGroup;
using S = SheetId;

// Each ship slot stands for one ship's rotations inside ships.bm2, always 360 x 144 and always
// composed into the Ships sheet; `ship` (1 to 8) chooses which ship, and its non-zero value makes
// columns() and rows() use the ship-graphic grid instead of the sheet's own.
constexpr CustomGraphicSlot ship_slot(std::string_view name, std::string_view label, uint8_t ship)
{
    return { name, label, G::Ships, "ships.bm2", 360, 144, ship, S::Ships };
}

// A zero ship number makes columns(), rows() and target_sheet() follow `sheet`, so these slots
// replace a whole sheet.
constexpr CustomGraphicSlot sheet_slot(
    std::string_view name, std::string_view label, G group, std::string_view file, uint32_t w, uint32_t h, S sheet)
{
    return { name, label, group, file, w, h, 0, sheet };
}

// Both messages are shown to the player as they stand.
constexpr char const* WRONG_FORMAT = "That isn't a PNG or BMP image.";
constexpr char const* DAMAGED = "That image couldn't be read \u2014 the file may be damaged.";

// Frame sizes come from integer division of the slot's size by its grid. For example, a 160 x 32
// slot on a grid of 10 columns and 2 rows reads "… must be 160 × 32 pixels (10 × 2 frames of 16 ×
// 16); this image is …".
std::string size_refusal(CustomGraphicSlot const& slot, uint32_t width, uint32_t height)
{
    uint32_t const columns = slot.columns();
    uint32_t const rows = slot.rows();
    return fmt::format(
        "{} must be {} \u00d7 {} pixels ({} \u00d7 {} frames of {} \u00d7 {}); this image is {} \u00d7 {}.", slot.label,
        slot.width, slot.height, columns, rows, slot.width / columns, slot.height / rows, width, height);
}

}

using player::SHIP_NAMES;

// The order here is the order the customisation screen lists. `name` is what
// find_custom_graphic_slot matches, and the ship labels come from SHIP_NAMES so they read as the
// ship menu does.
std::array<CustomGraphicSlot, CUSTOM_GRAPHIC_COUNT> const CUSTOM_GRAPHIC_SLOTS { {
    ship_slot("ship1", SHIP_NAMES[0], 1),
    ship_slot("ship2", SHIP_NAMES[1], 2),
    ship_slot("ship3", SHIP_NAMES[2], 3),
    ship_slot("ship4", SHIP_NAMES[3], 4),
    ship_slot("ship5", SHIP_NAMES[4], 5),
    ship_slot("ship6", SHIP_NAMES[5], 6),
    ship_slot("ship7", SHIP_NAMES[6], 7),
    ship_slot("ship8", SHIP_NAMES[7], 8),
    sheet_slot("exhaust", "Exhaust", G::Ships, "exhaust.bm2", 304, 32, S::Exhaust),
    sheet_slot("rocket", "Rocket", G::Ships, "rocket.bm2", 312, 48, S::Rocket),
    sheet_slot("shield", "Shields", G::Ships, "shield.bm2", 160, 16, S::Shield),
    sheet_slot("super", "Super", G::Ships, "super.bm2", 160, 16, S::Super),
    sheet_slot("spark", "Sparks", G::Ships, "spark.bm2", 400, 40, S::Spark),
    sheet_slot("turret", "Attached turret", G::Ships, "turret.bm2", 320, 200, S::Turret),
    sheet_slot("turret2", "Team turrets", G::Ships, "turret2.bm2", 320, 32, S::TeamTurret),
    sheet_slot("bullets", "Bullets", G::Weapons, "bullets.bm2", 20, 50, S::Bullets),
    sheet_slot("gradient", "Bullet trails", G::Weapons, "gradient.bm2", 14, 8, S::Gradient),
    sheet_slot("bombs", "Bombs", G::Weapons, "bombs.bm2", 160, 208, S::Bombs),
    sheet_slot("trail", "Bomb trails", G::Weapons, "trail.bm2", 160, 80, S::Trail),
    sheet_slot("bombflsh", "Bomb muzzle flash", G::Weapons, "bombflsh.bm2", 48, 8, S::BombFlash),
    sheet_slot("mines", "Mines", G::Weapons, "mines.bm2", 160, 128, S::Mines),
    sheet_slot("shrapnel", "Shrapnel", G::Weapons, "shrapnel.bm2", 80, 48, S::Shrapnel),
    sheet_slot("repel", "Repel", G::Weapons, "repel.bm2", 480, 192, S::Repel),
    sheet_slot("explode0", "Bullet explosion", G::Explosions, "explode0.bm2", 112, 16, S::BulletExplosion),
    sheet_slot("explode2", "Bomb explosion", G::Explosions, "explode2.bm2", 320, 880, S::BombExplosion),
    sheet_slot("explode1", "Ship explosion", G::Explosions, "explode1.bm2", 288, 288, S::PlayerExplosion),
    sheet_slot("empburst", "EMP burst", G::Explosions, "empburst.bm2", 400, 160, S::EmpExplosion),
    sheet_slot("warp", "Warp flash", G::Explosions, "warp.bm2", 288, 144, S::Flash),
    sheet_slot("flag", "Flags", G::Map, "flag.bm2", 160, 32, S::Flag),
    sheet_slot("dropflag", "Carried flag", G::Map, "dropflag.bm2", 160, 16, S::DropFlag),
    sheet_slot("goal", "Goals", G::Map, "goal.bm2", 144, 32, S::Goal),
    sheet_slot("powerb", "Powerball", G::Map, "powerb.bm2", 160, 48, S::Powerball),
    sheet_slot("prizes", "Prizes", G::Map, "prizes.bm2", 160, 16, S::Prize),
    sheet_slot("wall", "Bricks", G::Map, "wall.bm2", 160, 32, S::Brick),
    sheet_slot("warppnt", "Portal", G::Map, "warppnt.bm2", 160, 16, S::WarpPoint),
    sheet_slot("over1", "Small asteroid", G::Map, "over1.bm2", 240, 32, S::AsteroidSmall),
    sheet_slot("over3", "Small asteroid (alt)", G::Map, "over3.bm2", 240, 32, S::AsteroidSmall2),
    sheet_slot("over2", "Large asteroid", G::Map, "over2.bm2", 320, 96, S::AsteroidLarge),
    sheet_slot("over4", "Space station", G::Map, "over4.bm2", 480, 192, S::SpaceStation),
    sheet_slot("over5", "Wormhole", G::Map, "over5.bm2", 320, 480, S::Wormhole),
    sheet_slot("king", "Crown", G::Map, "king.bm2", 160, 16, S::Crown),
    sheet_slot("ssshield", "Top-score badge", G::Map, "ssshield.bm2", 160, 16, S::PointsShield),
    sheet_slot("Icons", "Item icons", G::Hud, "Icons.bm2", 234, 144, S::Icons),
    sheet_slot("icondoor", "Item-count digits", G::Hud, "icondoor.bm2", 132, 26, S::IconFont),
    sheet_slot("engyfont", "Energy digits", G::Hud, "engyfont.bm2", 160, 24, S::EnergyFont),
    sheet_slot("hlthbar", "Energy bar", G::Hud, "hlthbar.bm2", 232, 28, S::HealthBar),
    sheet_slot("kingex", "Crown indicator", G::Hud, "kingex.bm2", 160, 16, S::CrownIndicator),
    sheet_slot("spectate", "Statbox markers", G::Hud, "spectate.bm2", 88, 8, S::Spectate),
    sheet_slot("colors", "Palette", G::Hud, "colors.bm2", 128, 40, S::Colors),
} };

// Linear search over the table. The first exact, case-sensitive match wins; an unknown name gives
// nullptr.
CustomGraphicSlot const* find_custom_graphic_slot(std::string_view name)
{
    for (auto const& slot : CUSTOM_GRAPHIC_SLOTS) {
        if (slot.name == name)
            return &slot;
    }
    return nullptr;
}

// The checks run from cheapest to dearest: slot name, format sniffed from the bytes, declared
// size, and only then a decode. Each failure returns the sentence shown to the player.
Result<CustomGraphic, std::string> import_custom_graphic(std::string_view name, std::span<uint8_t const> bytes)
{
    auto const* slot = find_custom_graphic_slot(name);
    if (slot == nullptr)
        return Unexpected(fmt::format("There is no sheet called \"{}\" to replace.", name));

    // JPEG and GIF get advice of their own; any other image and non-image bytes share
    // WRONG_FORMAT.
    auto const format = sniff_image_format(bytes);
    switch (format) {
    case ImageFormat::Png:
    case ImageFormat::Bmp:
        break;
    case ImageFormat::Jpeg:
        return Unexpected(std::string("JPEG can't keep the see-through black exact \u2014 save it as a PNG."));
    case ImageFormat::Gif:
        return Unexpected(std::string("GIF isn't supported \u2014 save it as a PNG."));
    case ImageFormat::OtherImage:
    case ImageFormat::NotImage:
        return Unexpected(std::string(WRONG_FORMAT));
    }

    // The size the file declares decides before any decoding: a wrong size is refused with the numbers the
    // player needs, and a huge declared size never reaches the decoder.
    auto const declared = declared_image_size(bytes, format);
    // A header whose size can't be read counts as damaged, not as the wrong size.
    if (!declared)
        return Unexpected(std::string(DAMAGED));
    // Width and height must both match exactly. A 40 x 100 picture offered for the 20 x 50 Bullets
    // slot is refused here with both sizes in the sentence.
    if (declared->width != slot->width || declared->height != slot->height)
        return Unexpected(size_refusal(*slot, declared->width, declared->height));
    // The decoder is held to exactly the slot's size as well, so a size it reads differently from
    // declared_image_size is still refused.
    auto decoded = decode_image(bytes, ImageLimits::exactly(slot->width, slot->height));
    if (!decoded) {
        auto const& error = decoded.error();
        // If the decoder itself refuses the size, the player still gets the size sentence, using
        // the size the decoder saw. Every other decode error is reported as damage.
        if (error.kind == ImageError::Kind::SizeRefused && error.declared)
            return Unexpected(size_refusal(*slot, error.declared->width, error.declared->height));
        return Unexpected(std::string(DAMAGED));
    }
    // The slot pointer points into the static table, so it stays valid as long as the program
    // runs.
    return CustomGraphic { slot, std::move(*decoded) };
}

}
