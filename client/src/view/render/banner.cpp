// Banner textures and their slots.
#include "render/banner.h"

#include "render/sprite_renderer.h"

namespace quellix::render {

namespace {

// One slot for each player id from 0 to 0xFFFE; NO_PLAYER is never used as an index.
constexpr std::size_t SLOT_COUNT = 0xFFFF;

}

std::array<uint32_t, 256> const BANNER_PALETTE { { 0x000000, 0x393939, 0x424242, 0x525252, 0x5A5A5A, 0x737373, 0x7B7B7B,
    0x848484, 0x8C8C8C, 0x949494, 0x9C9C9C, 0xA5A5A5, 0xADADAD, 0xC6C6C6, 0xCECECE, 0xBDB5B5, 0xB5ADAD, 0x9C9494,
    0x7B7373, 0x6B6363, 0xFFDEDE, 0xEFC6C6, 0x8C7373, 0xFFCECE, 0xEFB5B5, 0x634A4A, 0xB58484, 0xFFB5B5, 0xE78484,
    0x7B4242, 0x211010, 0xFF7B7B, 0x842929, 0x521818, 0xCE0808, 0xCE2921, 0xF76352, 0xCE5A4A, 0x94635A, 0xA54231,
    0xDE3108, 0xFF3908, 0x731800, 0x4D2D04, 0xA52900, 0x7B635A, 0xFF8452, 0xCE6339, 0xBD4208, 0x632100, 0xFFB584,
    0xEF6B18, 0x733910, 0xDE8439, 0x635A52, 0x948C84, 0xCE8C4A, 0x845A29, 0xFFA542, 0xF78C18, 0xFFD6A5, 0xAD8C63,
    0x845208, 0xAD7310, 0xA56B08, 0xFFE7BD, 0xB57B10, 0x946308, 0xF7DEAD, 0x9C8C6B, 0xD6B573, 0xA58442, 0xF7B529,
    0xEFAD21, 0x736B5A, 0x4A4231, 0xEFCE84, 0xFFCE63, 0xDEAD42, 0xFFBD29, 0xB59442, 0xEFBD42, 0xFFC631, 0x5A4208,
    0xCE9408, 0xFFDE84, 0xE7B521, 0xFFF7DE, 0xEFE7CE, 0xB5AD94, 0xB5A573, 0xFFE79C, 0xFFD65A, 0xA59C7B, 0x847B5A,
    0xFFF7D6, 0xFFEFAD, 0x9C8418, 0xE7C629, 0xAD9C21, 0xFFE721, 0xADADA5, 0x9C9C8C, 0x4A4A42, 0xADAD94, 0x313129,
    0xA5A584, 0x5A5A18, 0xCECE31, 0xFFFF39, 0x7B8421, 0xD6E739, 0xA5B531, 0xADC639, 0x738439, 0x94B542, 0xB5CE7B,
    0x739431, 0x526B29, 0xBDF763, 0x7BA542, 0xA5DE52, 0x7BB542, 0xE7F7DE, 0x7B8C73, 0xA5BD9C, 0x9CF77B, 0xC6E7BD,
    0x7BB56B, 0x529442, 0x398429, 0x183910, 0x6BDE5A, 0x295A21, 0x73FF63, 0x5ACE4A, 0x429439, 0x6BCE63, 0x4AAD42,
    0xADB5AD, 0xB5CEB5, 0x394239, 0x213121, 0xA5F7A5, 0x397339, 0x215221, 0x296B29, 0x399439, 0x185218, 0x084A31,
    0x104239, 0x313952, 0x31398C, 0x6B73CE, 0x4A52B5, 0xEFEFFF, 0xE7E7FF, 0xBDBDD6, 0x6B6B7B, 0xCECEF7, 0xC6C6F7,
    0x42425A, 0xA5A5E7, 0xB5B5FF, 0x4A4A6B, 0x9494D6, 0x9C9CE7, 0x7373AD, 0x6B6BA5, 0xA5A5FF, 0x8484CE, 0x63639C,
    0x7373B5, 0x525284, 0x7B7BC6, 0x42426B, 0x5A5A94, 0x4A4A7B, 0x6363A5, 0x393963, 0x29294A, 0x42427B, 0x313163,
    0x393973, 0x6363CE, 0x6363FF, 0x5252D6, 0x4242BD, 0x212163, 0x5252FF, 0x3939B5, 0x4242DE, 0x212173, 0x31297B,
    0x635A94, 0x8C84AD, 0x635A8C, 0x4A29A5, 0x4210C6, 0x290094, 0x4A2994, 0xB59CE7, 0x211831, 0x63429C, 0x3F2D0E,
    0x210052, 0x31007B, 0x8463AD, 0x8442D6, 0x6321B5, 0x390084, 0xB584EF, 0xAD6BF7, 0x7342AD, 0x844AC6, 0x52297B,
    0x4A2173, 0x310063, 0x4A0094, 0x5200A5, 0x4A395A, 0x634A7B, 0xCE94FF, 0x9C6BC6, 0x7B42AD, 0x9C52DE, 0x4A0884,
    0x210039, 0xAD63C6, 0x4A0063, 0x9C63A5, 0x630073, 0x7B737B, 0x0A190A, 0x4A004A, 0x520052, 0x7B0073, 0x7B4A73,
    0x4A3142, 0x632942, 0x846B73, 0x94737B, 0xFF7394, 0x633942, 0x946B73, 0x9C394A, 0xFF8C9C, 0xBD6B73, 0xEF6373,
    0xCE2939, 0xFF394A, 0x7B1821, 0xF7737B, 0xD63942, 0xA52129, 0xFFFFFF } };

RgbaImage banner_image(std::span<uint8_t const, BANNER_BYTES> bytes)
{
    // The pixels follow the bytes in their order, four bytes (RGBA) per palette index.
    RgbaImage image { BANNER_WIDTH, BANNER_HEIGHT, {} };
    image.pixels.reserve(BANNER_BYTES * 4);
    for (uint8_t const index : bytes) {
        uint32_t const colour = BANNER_PALETTE[index];
        // The shifts split 0xRRGGBB into its channels; for example, 0x123456 gives 0x12, 0x34 and
        // 0x56.
        image.pixels.push_back(static_cast<uint8_t>(colour >> 16));
        image.pixels.push_back(static_cast<uint8_t>(colour >> 8));
        image.pixels.push_back(static_cast<uint8_t>(colour));
        // Alpha is always 255, including for index 0, so any keying happens where the texture is
        // drawn.
        image.pixels.push_back(255);
    }
    return image;
}

// Every player starts without an entry.
BannerCache::BannerCache()
    : m_slots(SLOT_COUNT, NO_PLAYER)
{
}

void BannerCache::upload_banner(TextureMaker& maker, uint16_t player, std::span<uint8_t const> bytes)
{
    // The bytes come from the zone: anything but a whole banner is ignored, and the player id indexes a table
    // with a slot for every id but 0xFFFF.
    if (bytes.size() != BANNER_BYTES || player == NO_PLAYER)
        return;
    auto const image = banner_image(bytes.first<BANNER_BYTES>());
    // A player who already has an entry keeps its texture id, and only the image is replaced; the
    // result of the replacement is discarded.
    uint16_t const slot = m_slots[player];
    if (slot != NO_PLAYER) {
        (void)maker.replace_texture_image(m_entries[slot].texture_id, image);
        return;
    }
    // A failed make leaves the player without a slot, so a later upload tries again from scratch.
    uint32_t const id = maker.make_texture(image);
    if (id == NO_TEXTURE)
        return;
    // The new entry goes at the end, and its index is stored in the player's slot.
    m_slots[player] = static_cast<uint16_t>(m_entries.size());
    m_entries.push_back({ id, player });
}

void BannerCache::release_banner(TextureMaker& maker, uint16_t player)
{
    // The check on an empty list keeps a stray slot from reaching back() on an empty vector.
    if (player == NO_PLAYER || m_slots[player] == NO_PLAYER || m_entries.empty())
        return;
    uint16_t const index = m_slots[player];
    maker.release_texture(m_entries[index].texture_id);
    // Swap-remove: with entries [A, B, C], releasing A moves C to index 0 and points C's slot at
    // 0. Releasing C while it is last only pops the entry, and then its own slot is emptied.
    m_entries[index] = m_entries.back();
    m_entries.pop_back();
    // The moved entry's slot first, so that removing the last entry leaves its own slot empty.
    if (index < m_entries.size())
        m_slots[m_entries[index].player] = index;
    m_slots[player] = NO_PLAYER;
}

void BannerCache::clear_banners(TextureMaker& maker)
{
    // Only the slots of players that have entries are reset, not the whole table.
    for (auto const& entry : m_entries) {
        maker.release_texture(entry.texture_id);
        m_slots[entry.player] = NO_PLAYER;
    }
    m_entries.clear();
}

std::optional<uint32_t> BannerCache::banner_texture(uint16_t player) const
{
    if (player == NO_PLAYER || m_slots[player] == NO_PLAYER)
        return std::nullopt;
    // The slot holds the index into m_entries, not the texture id itself.
    return m_entries[m_slots[player]].texture_id;
}

}
