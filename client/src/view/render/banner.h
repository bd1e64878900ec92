// Player banners: each player's 12 x 8 picture (96 palette indices from the zone) as a small texture of the
// sprite renderer, one per player, replaced in place when a new banner arrives and released when the player
// leaves. The player's own banner from the customisation screen lives at a reserved id.
#pragma once

#include "render/image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quellix::render {

inline constexpr uint32_t BANNER_WIDTH = 12;
inline constexpr uint32_t BANNER_HEIGHT = 8;
inline constexpr std::size_t BANNER_BYTES = BANNER_WIDTH * BANNER_HEIGHT;
/// No player: has no slot.
inline constexpr uint16_t NO_PLAYER = 0xFFFF;
/// The slot of the own banner's preview on the customisation screen.
inline constexpr uint16_t OWN_BANNER_PREVIEW = 0xFFFE;

/// The 256 banner colours as 0xRRGGBB; index 0 is black, the colour key, so it is never drawn.
extern std::array<uint32_t, 256> const BANNER_PALETTE;

/// The 12 x 8 RGBA picture of a banner's 96 palette indices, opaque.
RgbaImage banner_image(std::span<uint8_t const, BANNER_BYTES> bytes);

class BannerCache {
public:
    BannerCache();

    /// Makes or replaces the player's banner texture; the texture id stays the same on a replacement. Bytes
    /// of another length than 96, and the id 0xFFFF, are ignored.
    void upload_banner(TextureMaker& maker, uint16_t player, std::span<uint8_t const> bytes);
    /// Releases the player's banner texture, if any.
    void release_banner(TextureMaker& maker, uint16_t player);
    /// Releases every banner texture.
    void clear_banners(TextureMaker& maker);
    /// The texture id of the player's banner, or none.
    std::optional<uint32_t> banner_texture(uint16_t player) const;

private:
    struct Entry {
        uint32_t texture_id;
        uint16_t player;
    };
    /// By player id: the index of its entry, or NO_PLAYER.
    std::vector<uint16_t> m_slots;
    std::vector<Entry> m_entries;
};

}
