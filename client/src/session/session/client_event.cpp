// The view-resource mirror of a client in the background.
#include "session/client_event.h"

namespace quellix::session {

void mirror_view_events(ViewResourceMirror& mirror, std::vector<ClientEvent> events)
{
    for (auto& event : events) {
        // The vector is taken by value, so the level file's shared pointer can be moved into the
        // mirror. A later map replaces an earlier one within the same batch.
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
    // Room for the two clear events, the optional map and one event per banner. For example, two
    // banners reserve five slots.
    events.reserve(3 + mirror.banners.size());
    // The clears come first, so the renderer drops whatever it held before the mirrored map and
    // banners arrive.
    events.push_back({ ClearAnimations {} });
    events.push_back({ ClearBanners {} });
    if (mirror.map_data)
        events.push_back({ MapData { mirror.map_data } });
    for (auto const& [id, banner] : mirror.banners)
        events.push_back({ PlayerBanner { id, banner } });
    return events;
}

}
