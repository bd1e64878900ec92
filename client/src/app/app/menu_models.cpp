// The menus' adapters over their models.
#include "app/menu_models.h"

#include "app/frame_renderer.h"
#include "app/world_reads.h"
#include "base/clock.h"
#include "game_view/render_sink.h"
#include "menus/banner_import.h"
#include "menus/channel_menu.h"
#include "menus/customize_menu.h"
#include "menus/game_menu.h"
#include "menus/keymap_menu.h"
#include "menus/macro_menu.h"
#include "menus/settings_menu.h"
#include "render/game_sprites.h"
#include "render/render_frame.h"
#include "session/world.h"

#include <chrono>

namespace quellix::app {

namespace {

/// The sink of the renderer's frame with the sprite set's colours; none in tests without a renderer.
template <typename Draw>
void with_sink(FrameRenderer& renderer, SpriteSet const* sprites, Draw&& draw)
{
    // The frame and the sprite set's game sheets are both required; when the renderer has no frame
    // or the set holds no sheets, the draw callback is never run and the menu draws nothing that
    // frame. The sink lives only for this call, so the callback must not keep it.
    auto* frame = renderer.frame();
    auto const* game = sprites ? sprites->game_sprites() : nullptr;
    if (!frame || !game)
        return;
    game_view::RenderFrameSink sink(*frame, *game, 0.0);
    draw(sink);
}

// Keys go to the settings model together with the context's settings. Whatever mode the model
// answers is sent out as the outcome's statbox_mode, and every other outcome field keeps its
// default.
class SettingsAdapter final : public Menu {
public:
    explicit SettingsAdapter(statbox::StatboxMode statbox_view)
        : m_menu(statbox_view)
    {
    }
    MenuKind kind() const override { return MenuKind::Settings; }
    MenuKeyOutcome key(input::KeyCode key, bool pressed, MenuContext& context) override
    {
        MenuKeyOutcome outcome;
        outcome.statbox_mode = m_menu.key(context.settings, key, pressed);
        return outcome;
    }
    // The model decides whether Escape was taken, so it can step back inside the menu before the
    // menu closes.
    bool escape() override { return m_menu.escape(); }
    // The settings have no text field.
    bool text_edit_active() const override { return false; }
    void type_char(char) override { }
    void append_byte(char) override { }
    // No status line and no banner page.
    void set_status(std::string) override { }
    void mark_new_banner() override { }
    render::PreviewState* customize_preview() override { return nullptr; }
    void draw(FrameRenderer& renderer, MenuContext& context) override
    {
        with_sink(renderer, context.sprites, [&](auto& sink) { m_menu.draw(sink, context.settings); });
    }

private:
    menus::SettingsMenu m_menu;
};

// The key map model edits the context's key map and keybind sets in place, so its key outcome is
// always empty. Text entry is active only while the model's name field is open.
class KeymapAdapter final : public Menu {
public:
    MenuKind kind() const override { return MenuKind::KeyMap; }
    MenuKeyOutcome key(input::KeyCode key, bool pressed, MenuContext& context) override
    {
        m_menu.key(context.key_map, context.keybind_sets, key, pressed);
        return {};
    }
    bool escape() override { return m_menu.escape(); }
    bool text_edit_active() const override { return m_menu.name_open(); }
    void type_char(char c) override { m_menu.type_char(c); }
    // A raw byte and a typed character both go to the model's type_char, so the two are handled
    // alike.
    void append_byte(char c) override { m_menu.type_char(c); }
    // No status line and no banner page.
    void set_status(std::string) override { }
    void mark_new_banner() override { }
    render::PreviewState* customize_preview() override { return nullptr; }
    void draw(FrameRenderer& renderer, MenuContext& context) override
    {
        with_sink(
            renderer, context.sprites, [&](auto& sink) { m_menu.draw(sink, context.key_map, context.keybind_sets); });
    }

private:
    menus::KeymapMenu m_menu;
};

// These overloads let the TextListAdapter template stay the same for both models. The channel menu
// hands back its names, while the macro menu's texts are copied into a new vector. Only the macro
// menu draws with the context's key map.
std::vector<std::string> saved_texts(menus::ChannelMenu const& menu) { return menu.names(); }
std::vector<std::string> saved_texts(menus::MacroMenu const& menu)
{
    return std::vector<std::string>(menu.texts().begin(), menu.texts().end());
}
void draw_model(menus::ChannelMenu const& menu, game_view::ViewSink& sink, MenuContext&) { menu.draw(sink); }
void draw_model(menus::MacroMenu const& menu, game_view::ViewSink& sink, MenuContext& context)
{
    menu.draw(sink, context.key_map);
}

/// The private chats and chat macros menus: a list of texts edited one at a time, the whole list handed on when
/// it changed.
template <typename Model, MenuKind KIND>
class TextListAdapter final : public Menu {
public:
    // The model starts from the World's list that open passes in, either the chats or the macros.
    explicit TextListAdapter(std::span<std::string const> texts)
        : m_menu(texts)
    {
    }
    MenuKind kind() const override { return KIND; }
    MenuKeyOutcome key(input::KeyCode key, bool pressed, MenuContext&) override
    {
        MenuKeyOutcome outcome;
        // The whole list is copied into saved only when the model's key reports a change.
        // Otherwise saved keeps its default, and nothing is handed on.
        if (m_menu.key(key, pressed))
            outcome.saved = saved_texts(m_menu);
        return outcome;
    }
    bool escape() override { return m_menu.escape(); }
    bool text_edit_active() const override { return m_menu.editing(); }
    void type_char(char c) override { m_menu.type_char(c); }
    void append_byte(char c) override { m_menu.type_char(c); }
    // No status line and no banner page.
    void set_status(std::string) override { }
    void mark_new_banner() override { }
    render::PreviewState* customize_preview() override { return nullptr; }
    void draw(FrameRenderer& renderer, MenuContext& context) override
    {
        with_sink(renderer, context.sprites, [&](auto& sink) { draw_model(m_menu, sink, context); });
    }

private:
    Model m_menu;
};

// The store is rebuilt from the World's cosmetics on every call, so key and draw each see the
// cosmetics as they are at that moment.
menus::CustomizeStore store_of(session::World const& world) { return menus::customize_store_from(world.cosmetics); }

class CustomizeAdapter final : public Menu {
public:
    MenuKind kind() const override { return MenuKind::Customize; }
    MenuKeyOutcome key(input::KeyCode key, bool pressed, MenuContext& context) override
    {
        // The model is told whether the identity holds a banner, alongside the current store.
        auto const action
            = m_menu.key(key, pressed, store_of(context.world), context.world.identity.banner.has_value());
        MenuKeyOutcome outcome;
        // Each model action becomes one outcome field: Equip and Unequip become a cosmetic request
        // for the chosen item, and ClearBanner sets clear_banner. None leaves the outcome at its
        // defaults.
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
    // Escape clears any notice and answers true on every call. The other adapters let their model
    // give the answer instead.
    bool escape() override
    {
        m_menu.set_notice(std::nullopt);
        return true;
    }
    // The customisation menu has no text field.
    bool text_edit_active() const override { return false; }
    void type_char(char) override { }
    void append_byte(char) override { }
    // A status text is shown as the menu's notice until Escape clears it or another status
    // replaces it.
    void set_status(std::string text) override { m_menu.set_notice(std::move(text)); }
    void mark_new_banner() override { m_menu.show_banner_page(); }
    // The preview is owned by the model, so the pointer is valid only as long as this adapter
    // lives.
    render::PreviewState* customize_preview() override { return &m_menu.preview(); }
    void draw(FrameRenderer& renderer, MenuContext& context) override
    {
        menus::CustomizeView view;
        view.store = store_of(context.world);
        view.own_banner = context.world.identity.banner;
        view.player_id = context.world.players.own_id();
        // When the World has no own player, pilot_name and equipped keep their defaults. The
        // equipped set is copied only when the player has cosmetics.
        if (auto const* own = context.world.players.player()) {
            view.pilot_name = own->name;
            if (own->cosmetics)
                view.equipped = *own->cosmetics;
        }
        view.sprites = context.sprites ? context.sprites->game_sprites() : nullptr;
        // If the system clock reads before the epoch, the count of seconds is negative. It is
        // clamped to 0 before the unsigned cast; for example, -5 becomes 0 instead of wrapping to
        // a huge value.
        auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
        view.now_seconds = static_cast<uint64_t>(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count()));
        with_sink(renderer, context.sprites, [&](auto& sink) { m_menu.draw(sink, view); });
    }

private:
    menus::CustomizeMenu m_menu;
};

}

// An empty function is replaced by the system's local hour and minute, so m_local_time can always
// be called.
ModelMenus::ModelMenus(std::function<std::optional<std::pair<int, int>>()> local_time)
    : m_local_time(local_time ? std::move(local_time) : [] { return base::local_hour_minute(); })
{
}

// Every call builds a new adapter from the World as it is now; the Settings menu, for example,
// starts from the World's statbox mode. A kind outside the switch gives a null pointer.
std::unique_ptr<Menu> ModelMenus::open(MenuKind kind, session::World const& world)
{
    switch (kind) {
    case MenuKind::Settings:
        return std::make_unique<SettingsAdapter>(statbox_mode(world));
    case MenuKind::KeyMap:
        return std::make_unique<KeymapAdapter>();
    case MenuKind::Channels:
        return std::make_unique<TextListAdapter<menus::ChannelMenu, MenuKind::Channels>>(world.identity.chats);
    case MenuKind::Macros:
        return std::make_unique<TextListAdapter<menus::MacroMenu, MenuKind::Macros>>(world.identity.macros);
    case MenuKind::Customize:
        return std::make_unique<CustomizeAdapter>();
    }
    return nullptr;
}

// While the log-out confirmation shows, every key gives None without reaching the menu model.
menus::MenuAction ModelMenus::game_menu_key(GameMenuState& state, input::KeyCode key)
{
    // Only the list of entries takes keys.
    if (state.mode != GameMenuMode::Entries)
        return menus::MenuAction::None;
    return menus::game_menu_key(state.open, key);
}

// The answer stays empty when with_sink skips the draw. Otherwise the rectangle the menu drew is
// converted field by field to floats.
std::optional<render::RectF> ModelMenus::draw_game_menu(
    FrameRenderer& renderer, SpriteSet const& sprites, bool fullscreen, std::optional<std::string> const& set_name)
{
    std::optional<render::RectF> drawn;
    with_sink(renderer, &sprites, [&](auto& sink) {
        auto const rect = menus::draw_game_menu(sink, { fullscreen, set_name, m_local_time() });
        drawn = render::RectF { static_cast<float>(rect.left), static_cast<float>(rect.top),
            static_cast<float>(rect.width), static_cast<float>(rect.height) };
    });
    return drawn;
}

// The reader's error text is passed up unchanged, and on success its bytes are copied into a new
// vector.
Result<std::vector<uint8_t>, std::string> ModelMenus::read_dropped_file(std::string const& path)
{
    auto banner = menus::read_dropped_file(path);
    if (!banner.has_value())
        return Unexpected(std::move(banner.error()));
    return std::vector<uint8_t>(banner.value().begin(), banner.value().end());
}

}
