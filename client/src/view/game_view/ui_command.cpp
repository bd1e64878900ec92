// Applying the session's events to the renderer.
#include "game_view/ui_command.h"
#include "map/map.h"

#include <algorithm>
#include <variant>

namespace quellix::game_view {

namespace {

render::RunningAnimation start(AnimationKind const& kind, int32_t x_units, int32_t y_units, uint32_t tick)
{
    return render::RunningAnimation::start(kind.sheet, kind.first_frame, kind.end_frame, kind.duration, tick,
        map::units_to_pixels(x_units), map::units_to_pixels(y_units), kind.layer);
}

// An animation event names its sheet and frames by number: a sheet past the table is dropped, and frames past
// the sheet's grid are cut to it, so that no number reaches a sheet or frame that does not exist.
std::optional<render::RunningAnimation> queued_animation(session::AnimationEvent const& event)
{
    if (event.sheet >= render::SHEET_COUNT)
        return std::nullopt;
    auto const sheet = static_cast<render::SheetId>(event.sheet);
    auto const& info = render::sheet_info(sheet);
    uint64_t const frames = uint64_t { info.columns } * info.rows;
    auto const first = static_cast<uint16_t>(std::min(event.first_frame, frames));
    auto const end = static_cast<uint16_t>(std::min(event.end_frame, frames));
    auto animation = render::RunningAnimation::start(
        sheet, first, end, event.duration_ticks, event.start_tick, event.x_pixels, event.y_pixels, event.layer);
    animation.queued = true;
    animation.queued_tick = event.start_tick;
    return animation;
}

}

void apply_ui_command(session::World const& world, UiCommandTarget& target, session::ClientEvent const& event)
{
    auto& animations = target.animations.animations();
    std::visit(
        [&](auto const& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, session::BombExplosion>) {
                auto const& kind = value.weapon.emp_flag != 0 ? EMP_EXPLOSION : BOMB_EXPLOSION;
                animations.push_back(start(kind, value.x, value.y, value.start_tick));
            } else if constexpr (std::is_same_v<T, session::AnimationEvent>) {
                if (auto animation = queued_animation(value))
                    animations.push_back(*animation);
            } else if constexpr (std::is_same_v<T, session::ClearAnimations>) {
                // The map's markers belong to the arena the animations played in. A World of another arena, or of a
                // new connection, may count its ticks from anywhere: a marker of the old one would wait for a tick
                // the new one may not reach for days, shown where nothing is.
                animations.clear();
                target.markers.clear();
            } else if constexpr (std::is_same_v<T, session::MarkerEvent>) {
                target.markers.push_back(
                    render::Marker { value.x, value.y, value.expiry_tick, value.style, value.colour });
            } else if constexpr (std::is_same_v<T, session::SmallExplosion>) {
                animations.push_back(start(SMALL_EXPLOSION, value.x, value.y, value.start_tick));
            } else if constexpr (std::is_same_v<T, session::WarpFlash>) {
                animations.push_back(start(WARP_FLASH, value.x, value.y, value.tick));
            } else if constexpr (std::is_same_v<T, session::MapData>) {
                if (value.level_file && target.install_map)
                    target.install_map(world.map, *value.level_file);
            } else if constexpr (std::is_same_v<T, session::PlayerBanner>) {
                target.banners.upload_banner(target.maker, value.player_id, value.banner);
            } else if constexpr (std::is_same_v<T, session::BannerGone>) {
                target.banners.release_banner(target.maker, value.player_id);
            } else if constexpr (std::is_same_v<T, session::ClearBanners>) {
                target.banners.clear_banners(target.maker);
            }
        },
        event.value);
}

void apply_ui_command(session::World const& world, render::RenderFrame& frame, render::FrameResources& resources,
    session::ClientEvent const& event)
{
    UiCommandTarget target { frame.animations(), frame.markers(), frame.banners(), resources,
        [&resources](map::Map const& map, std::span<uint8_t const> level) { resources.install_map(map, level); } };
    apply_ui_command(world, target, event);
}

}
