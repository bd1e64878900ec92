// The kind numbers of the client events, and the view-resource mirror of a client in the background.
#include "session/client_event.h"

namespace quellix::session {

uint8_t ClientEvent::tag() const
{
    struct Visitor {
        uint8_t operator()(BombExplosion const& e) const { return e.weapon.in_volley_or_armed == 0 ? 0 : 1; }
        uint8_t operator()(AnimationEvent const&) const { return 2; }
        uint8_t operator()(ClearAnimations const&) const { return 3; }
        uint8_t operator()(MarkerEvent const&) const { return 4; }
        uint8_t operator()(SmallExplosion const&) const { return 8; }
        uint8_t operator()(WarpFlash const&) const { return 10; }
        uint8_t operator()(MapData const&) const { return 11; }
        uint8_t operator()(PlayerBanner const&) const { return 12; }
        uint8_t operator()(BannerGone const&) const { return 13; }
        uint8_t operator()(ClearBanners const&) const { return 14; }
    };
    return std::visit(Visitor {}, value);
}

void mirror_view_events(ViewResourceMirror& mirror, std::vector<ClientEvent> events)
{
    for (auto& event : events) {
        if (auto* map = std::get_if<MapData>(&event.value))
            mirror.map_data = std::move(map->level_file);
        else if (auto const* banner = event.get_if<PlayerBanner>())
            mirror.banners[banner->player_id] = banner->banner;
        else if (auto const* gone = event.get_if<BannerGone>())
            mirror.banners.erase(gone->player_id);
        else if (event.get_if<ClearBanners>() != nullptr)
            mirror.banners.clear();
    }
}

std::vector<ClientEvent> replay_view_events(ViewResourceMirror const& mirror)
{
    std::vector<ClientEvent> events;
    events.reserve(3 + mirror.banners.size());
    events.push_back({ ClearAnimations {} });
    events.push_back({ ClearBanners {} });
    if (mirror.map_data)
        events.push_back({ MapData { mirror.map_data } });
    for (auto const& [id, banner] : mirror.banners)
        events.push_back({ PlayerBanner { id, banner } });
    return events;
}

}
