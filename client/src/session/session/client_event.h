// ClientEvent: what a session tells the application to change in the renderer after a step (animations, markers,
// warp flashes, the installed map's tileset, player banners), and the view-resource mirror that a client running
// in the background keeps instead, so that the renderer can be brought in line when the client is promoted.
#pragma once

#include "base/layer.h"
#include "net/packet/server_packet.h"
#include "player/player.h"
#include "simulation/weapon_description.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace quellix::session {

/// A bomb, proximity bomb or thor exploded. Positions in thousandths of a pixel.
struct BombExplosion {
    simulation::WeaponDescription weapon;
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t start_tick { 0 };
    bool operator==(BombExplosion const&) const = default;
};

/// An animation of a sprite sheet's frames [first_frame, end_frame) at a pixel position.
struct AnimationEvent {
    uint64_t first_frame { 0 };
    uint64_t end_frame { 0 };
    uint32_t start_tick { 0 };
    uint32_t duration_ticks { 0 };
    int32_t x_pixels { 0 };
    int32_t y_pixels { 0 };
    uint8_t sheet { 0 };
    base::Layer layer { base::Layer::Bottom };
    bool operator==(AnimationEvent const&) const = default;
};

/// Every animation of the renderer ends.
struct ClearAnimations {
    bool operator==(ClearAnimations const&) const = default;
};

/// The bits of a radar marker's style byte. Every marker record carries the byte as it is (this event, the
/// view's radar marks, the renderer's frame markers); the radar reads it. Bits 0 and 1 choose the radar's passes
/// that draw the marker; bit 2 where in its pixels it sits.
/// Drawn on the small radar in the corner.
inline constexpr uint8_t MARKER_STYLE_RADAR = 0x01;
/// Drawn on the full map while it is held.
inline constexpr uint8_t MARKER_STYLE_FULL_MAP = 0x02;
/// Centred on its tile's pixels rather than at its own point: for what lies on a tile (prizes, flags).
inline constexpr uint8_t MARKER_STYLE_TILE_CENTRED = 0x04;

/// A mark on the map until `expiry_tick`. Positions in thousandths of a pixel; `style` holds MARKER_STYLE_ bits.
struct MarkerEvent {
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t expiry_tick { 0 };
    uint8_t style { 0 };
    uint8_t colour { 0 };
    bool operator==(MarkerEvent const&) const = default;
};

struct SmallExplosion {
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t start_tick { 0 };
    bool operator==(SmallExplosion const&) const = default;
};

/// The own ship left this point by a warp.
struct WarpFlash {
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t tick { 0 };
    bool operator==(WarpFlash const&) const = default;
};

/// The installed map's level file, shared; the renderer builds its tileset from it.
struct MapData {
    std::shared_ptr<std::vector<uint8_t> const> level_file;
    bool operator==(MapData const&) const = default;
};

using Banner = std::array<uint8_t, net::packet::BANNER_BYTES>;

struct PlayerBanner {
    player::PlayerId player_id { player::NO_PLAYER };
    Banner banner {};
    bool operator==(PlayerBanner const&) const = default;
};

struct BannerGone {
    player::PlayerId player_id { player::NO_PLAYER };
    bool operator==(BannerGone const&) const = default;
};

struct ClearBanners {
    bool operator==(ClearBanners const&) const = default;
};

struct ClientEvent {
    using Variant = std::variant<BombExplosion, AnimationEvent, ClearAnimations, MarkerEvent, SmallExplosion, WarpFlash,
        MapData, PlayerBanner, BannerGone, ClearBanners>;

    Variant value;

    template <typename T>
    T const* get_if() const
    {
        return std::get_if<T>(&value);
    }

    bool operator==(ClientEvent const&) const = default;
};

/// What a client in the background collected for the renderer: the banners by player and the installed map.
struct ViewResourceMirror {
    std::map<player::PlayerId, Banner> banners;
    std::shared_ptr<std::vector<uint8_t> const> map_data;

    bool operator==(ViewResourceMirror const&) const = default;
};

/// Folds a background client's events into its mirror: map data replaces the kept map, a banner is stored under
/// its player, a gone banner is removed, clear banners empties them; every other event is dropped.
void mirror_view_events(ViewResourceMirror& mirror, std::vector<ClientEvent> events);

/// The events that rebuild the renderer's view from a mirror: clear the animations, clear the banners, the map
/// data when there is some, then every banner.
std::vector<ClientEvent> replay_view_events(ViewResourceMirror const& mirror);

}
