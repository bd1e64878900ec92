// The customisation menu, open only while the own player spectates: four pages (Nametag, Banner, Hull, Trail) of
// the owned cosmetics with try-on and equip or unequip through the zone, the preview ship's choice, and the own
// banner (removed here, set by dropping a picture file on the window).
#pragma once

#include "game_view/name_text.h"
#include "game_view/view_sink.h"
#include "input/key_code.h"
#include "net/packet/s2c_extension.h"
#include "render/customisation_preview.h"
#include "render/game_sprites.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellix::menus {

/// One owned cosmetic as the menu lists it.
struct CustomizeItem {
    uint32_t id { 0 };
    uint16_t kind { 0 };
    bool equipped { false };
    /// Seconds since the Unix epoch; none for a permanent item.
    std::optional<uint32_t> expiry;
    std::string description;
    /// What the preview wears it with (the burning name's intensity).
    std::vector<uint8_t> parameters {};
};

/// The cosmetics store as the menu reads it.
struct CustomizeStore {
    enum class State : uint8_t {
        Loading,
        Loaded,
        Unavailable,
        NotSignedIn,
    };
    State state { State::Loading };
    std::vector<CustomizeItem> items;
    /// The last request's refusal: 0 expired, 1 not owned any more, 2 another failure.
    std::optional<uint8_t> refusal;
};

/// The store of the session's cosmetics state.
CustomizeStore customize_store_from(net::packet::CosmeticsState const& state);

/// What a key asks of the session.
struct CustomizeAction {
    enum class Kind : uint8_t {
        None,
        Equip,
        Unequip,
        ClearBanner,
    };
    Kind kind { Kind::None };
    uint32_t item { 0 };
    bool operator==(CustomizeAction const&) const = default;
};

/// The pages, in order.
enum class CustomizePage : uint8_t {
    Nametag = 0,
    Banner = 1,
    Hull = 2,
    Trail = 3,
};

/// The time left of an item at `now` (seconds since the Unix epoch): "Permanent", "Ended", "{}m left", "{}h left",
/// "{}d left".
std::string time_left_text(std::optional<uint32_t> expiry, uint64_t now_seconds);

/// The display name of a cosmetic kind ("Flames of Chaos", else "Cosmetic {}").
std::string cosmetic_kind_name(uint16_t kind);

/// What the drawing reads besides the menu.
struct CustomizeView {
    CustomizeStore store;
    /// The own banner, absent when the session holds none.
    std::optional<std::vector<uint8_t>> own_banner;
    uint64_t now_seconds { 0 };
    /// The own pilot's name and id, and what the session knows the own player wears.
    std::string pilot_name {};
    uint16_t player_id { 0 };
    std::vector<game_view::Cosmetic> equipped {};
    /// The sheets the preview ship and its exhaust come from; none leaves them out.
    render::GameSprites const* sprites { nullptr };
};

class CustomizeMenu {
public:
    CustomizeAction key(input::KeyCode key, bool pressed, CustomizeStore const& store, bool own_banner);

    /// The selected row of the current page: 0 the "None" row, k the k-th listed item.
    std::size_t selection(CustomizeStore const& store) const;

    void set_notice(std::optional<std::string> notice) { m_notice = std::move(notice); }
    /// A banner set from a dropped file shows the Banner page.
    void show_banner_page() { m_page = CustomizePage::Banner; }

    /// What the preview wears, for the nametag, hull and trail in that order: the row tried on for the current
    /// page's category (nothing for the "None" row), else the first equipped item listed; the own player's
    /// equipped cosmetics from `view` while the store is not loaded.
    std::vector<game_view::Cosmetic> preview_set(CustomizeView const& view) const;

    /// The demonstration ship's flight, fresh with the menu; the application's frame steps it.
    render::PreviewState& preview() { return m_preview; }

    void draw(game_view::ViewSink& sink, CustomizeView const& view);

private:
    std::array<std::optional<std::size_t>, 4> m_selection {};
    /// Each page's first line of its list in the box, when the list is longer than the box.
    std::array<std::size_t, 4> m_list_scroll {};
    CustomizePage m_page { CustomizePage::Nametag };
    uint8_t m_preview_ship { 1 };
    std::optional<std::string> m_notice;
    render::PreviewState m_preview;
    /// The flame masks of the preview's burning name.
    game_view::BurnCache m_burn;
};

}
