// The open menu over its model, and the in-game menu's keys and drawing.
#include "menu_models/menu_models.h"

#include "base/clock.h"
#include "drawing/frame_renderer.h"
#include "game_view/render_sink.h"
#include "menus/banner_import.h"
#include "render/game_sprites.h"
#include "render/render_frame.h"
#include "session/world.h"
#include "world_reads/world_reads.h"

#include <chrono>
#include <type_traits>

namespace quellix::app {

namespace {

/// The sink of the renderer's frame with the sprite set's colours; none in tests without a renderer.
template <typename Draw>
void with_sink(FrameRenderer& renderer, SpriteSet const* sprites, Draw&& draw)
{
    auto* frame = renderer.frame();
    auto const* game = sprites ? sprites->game_sprites() : nullptr;
    // Both the frame and the sprite set's game sprites are needed to build the sink; when either
    // is missing `draw` is never called, so a caller that fills a result inside it, as
    // draw_game_menu does, sees that result left unset.
    if (!frame || !game)
        return;
    game_view::RenderFrameSink sink(*frame, *game, 0.0);
    draw(sink);
}

// The visitors pass `decltype(menu)`, a reference type that may also be const, so the type is
// decayed before the comparison; without that, `menus::SettingsMenu const&` would never equal
// `menus::SettingsMenu` and every branch would fall through to its last case.
template <typename Model, typename Wanted>
constexpr bool IS_MODEL = std::is_same_v<std::decay_t<Model>, Wanted>;

// The store is rebuilt from the World's cosmetics on each call, both when a key reaches the
// customisation menu and when its view is made for drawing.
menus::CustomizeStore store_of(session::World const& world) { return menus::customize_store_from(world.cosmetics); }

// Equip and Unequip carry the action's item on as a cosmetic request, ClearBanner sets only its
// flag, and None leaves every field empty, so the application has nothing to act on.
MenuKeyOutcome customize_outcome(menus::CustomizeAction const& action)
{
    MenuKeyOutcome outcome;
    switch (action.kind) {
    case menus::CustomizeAction::Kind::Equip:
        outcome.cosmetic = session::CosmeticRequest { session::CosmeticAction::Equip, action.item };
        break;
    case menus::CustomizeAction::Kind::Unequip:
        outcome.cosmetic = session::CosmeticRequest { session::CosmeticAction::Unequip, action.item };
        break;
    case menus::CustomizeAction::Kind::ClearBanner:
        outcome.clear_banner = true;
        break;
    case menus::CustomizeAction::Kind::None:
        break;
    }
    return outcome;
}

// Everything is read from the World each time the menu is drawn; the equipped set stays
// default-built when the own player is unknown or has no cosmetics.
menus::CustomizeView customize_view(MenuContext const& context)
{
    auto const& world = context.world;
    menus::CustomizeView view;
    view.store = store_of(world);
    view.own_banner = world.identity.banner;
    view.player_id = world.players.own_id();
    if (auto const* own = world.players.player()) {
        view.pilot_name = own->name;
        if (own->cosmetics)
            view.equipped = *own->cosmetics;
    }
    view.sprites = context.sprites ? context.sprites->game_sprites() : nullptr;
    // A negative count, from a system clock set before the epoch, is clamped to 0 before the
    // unsigned cast, so -5 seconds gives 0 rather than a huge value.
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    view.now_seconds = static_cast<uint64_t>(
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count()));
    return view;
}

}

// The last branch is a plain else, so CustomizeMenu, the one alternative left, maps to Customize.
MenuKind OpenMenu::kind() const
{
    return std::visit(
        [](auto const& menu) {
            using M = decltype(menu);
            if constexpr (IS_MODEL<M, menus::SettingsMenu>)
                return MenuKind::Settings;
            else if constexpr (IS_MODEL<M, menus::KeymapMenu>)
                return MenuKind::KeyMap;
            else if constexpr (IS_MODEL<M, menus::ChannelMenu>)
                return MenuKind::Channels;
            else if constexpr (IS_MODEL<M, menus::MacroMenu>)
                return MenuKind::Macros;
            else
                return MenuKind::Customize;
        },
        m_model);
}

// Each model fills at most its own field of the outcome; the keymap menu changes the key map and
// the keybind sets in place and returns an empty outcome.
MenuKeyOutcome OpenMenu::key(input::KeyCode key, bool pressed, MenuContext& context)
{
    return std::visit(
        [&](auto& menu) {
            using M = decltype(menu);
            MenuKeyOutcome outcome;
            if constexpr (IS_MODEL<M, menus::SettingsMenu>) {
                outcome.statbox_mode = menu.key(context.settings, key, pressed);
            } else if constexpr (IS_MODEL<M, menus::KeymapMenu>) {
                menu.key(context.key_map, context.keybind_sets, key, pressed);
            } else if constexpr (IS_MODEL<M, menus::ChannelMenu>) {
                // The private chats and the chat macros hand on the whole list when it changed.
                if (menu.key(key, pressed))
                    outcome.saved = menu.names();
            } else if constexpr (IS_MODEL<M, menus::MacroMenu>) {
                // The macro texts are copied into a vector because `saved` holds
                // `std::vector<std::string>`, whatever range `texts()` returns.
                if (menu.key(key, pressed))
                    outcome.saved = std::vector<std::string>(menu.texts().begin(), menu.texts().end());
            } else {
                // The menu is told whether an own banner exists, together with a freshly built
                // store.
                outcome = customize_outcome(
                    menu.key(key, pressed, store_of(context.world), context.world.identity.banner.has_value()));
            }
            return outcome;
        },
        m_model);
}

bool OpenMenu::escape()
{
    return std::visit(
        [](auto& menu) {
            // The customisation menu has no inner edit or confirmation to leave: Escape clears its
            // notice and always closes it.
            if constexpr (IS_MODEL<decltype(menu), menus::CustomizeMenu>) {
                menu.set_notice(std::nullopt);
                return true;
            } else {
                return menu.escape();
            }
        },
        m_model);
}

bool OpenMenu::text_edit_active() const
{
    return std::visit(
        [](auto const& menu) {
            using M = decltype(menu);
            // Settings and customisation have no text field, so they always answer false.
            if constexpr (IS_MODEL<M, menus::KeymapMenu>)
                return menu.name_open();
            else if constexpr (IS_MODEL<M, menus::ChannelMenu> || IS_MODEL<M, menus::MacroMenu>)
                return menu.editing();
            else
                return false;
        },
        m_model);
}

void OpenMenu::type_char(char character)
{
    std::visit(
        [&](auto& menu) {
            using M = decltype(menu);
            // Menus without a text field drop the character without any effect.
            if constexpr (IS_MODEL<M,
                              menus::KeymapMenu> || IS_MODEL<M, menus::ChannelMenu> || IS_MODEL<M, menus::MacroMenu>)
                menu.type_char(character);
        },
        m_model);
}

void OpenMenu::set_status(std::string text)
{
    // Settings, keymap, channel and macro menus have no status line, so the text is discarded for
    // them.
    if (auto* customize = std::get_if<menus::CustomizeMenu>(&m_model))
        customize->set_notice(std::move(text));
}

void OpenMenu::mark_new_banner()
{
    if (auto* customize = std::get_if<menus::CustomizeMenu>(&m_model))
        customize->show_banner_page();
}

render::PreviewState* OpenMenu::customize_preview()
{
    auto* customize = std::get_if<menus::CustomizeMenu>(&m_model);
    // Null for every menu but customisation, so the caller must check before stepping the preview.
    return customize ? &customize->preview() : nullptr;
}

void OpenMenu::draw(FrameRenderer& renderer, MenuContext& context)
{
    std::visit(
        [&](auto& menu) {
            using M = decltype(menu);
            // The customisation view is built before the sink is checked, so it is made even on a
            // frame that then draws nothing.
            if constexpr (IS_MODEL<M, menus::CustomizeMenu>) {
                auto const view = customize_view(context);
                with_sink(renderer, context.sprites, [&](auto& sink) { menu.draw(sink, view); });
            } else {
                with_sink(renderer, context.sprites, [&](auto& sink) {
                    // Settings draws with the settings, keymap with the key map and sets, channels
                    // with nothing more, and the macro menu, the last alternative, with the key
                    // map.
                    if constexpr (IS_MODEL<M, menus::SettingsMenu>)
                        menu.draw(sink, context.settings);
                    else if constexpr (IS_MODEL<M, menus::KeymapMenu>)
                        menu.draw(sink, context.key_map, context.keybind_sets);
                    else if constexpr (IS_MODEL<M, menus::ChannelMenu>)
                        menu.draw(sink);
                    else
                        menu.draw(sink, context.key_map);
                });
            }
        },
        m_model);
}

// An empty function is replaced by the system's local hour and minute, so tests can hand in a
// fixed clock instead.
ModelMenus::ModelMenus(std::function<std::optional<std::pair<int, int>>()> local_time)
    : m_local_time(local_time ? std::move(local_time) : [] { return base::local_hour_minute(); })
{
}

OpenMenu ModelMenus::open(MenuKind kind, session::World const& world)
{
    switch (kind) {
    case MenuKind::Settings:
        return OpenMenu(menus::SettingsMenu(statbox_mode(world)));
    case MenuKind::KeyMap:
        return OpenMenu(menus::KeymapMenu());
    case MenuKind::Channels:
        return OpenMenu(menus::ChannelMenu(world.identity.chats));
    case MenuKind::Macros:
        return OpenMenu(menus::MacroMenu(world.identity.macros));
    // Customize breaks out of the switch to the return below, which also serves a value outside
    // the enum.
    case MenuKind::Customize:
        break;
    }
    return OpenMenu(menus::CustomizeMenu());
}
menus::MenuAction ModelMenus::game_menu_key(GameMenuState& state, input::KeyCode key)
{
    // Only the list of entries takes keys.
    if (state.mode != GameMenuMode::Entries)
        return menus::MenuAction::None;
    // The state's `open` flag is passed along, where the menus library can change it.
    return menus::game_menu_key(state.open, key);
}

std::optional<render::RectF> ModelMenus::draw_game_menu(
    FrameRenderer& renderer, SpriteSet const& sprites, bool fullscreen, std::optional<std::string> const& set_name)
{
    // Stays empty when with_sink skipped the drawing; otherwise the integer rectangle is converted
    // field by field to floats.
    std::optional<render::RectF> drawn;
    with_sink(renderer, &sprites, [&](auto& sink) {
        auto const rect = menus::draw_game_menu(sink, { fullscreen, set_name, m_local_time() });
        drawn = render::RectF { static_cast<float>(rect.left), static_cast<float>(rect.top),
            static_cast<float>(rect.width), static_cast<float>(rect.height) };
    });
    return drawn;
}

Result<std::vector<uint8_t>, std::string> ModelMenus::read_dropped_file(std::string const& path)
{
    // On failure the error text is moved out; on success the banner bytes are copied into a byte
    // vector.
    auto banner = menus::read_dropped_file(path);
    if (!banner.has_value())
        return Unexpected(std::move(banner.error()));
    return std::vector<uint8_t>(banner.value().begin(), banner.value().end());
}

}
