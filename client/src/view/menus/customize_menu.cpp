// The customisation menu's keys and drawing.
#include "menus/customize_menu.h"

#include "base/font_text.h"
#include "menus/customize_preview.h"
#include "menus/menu_draw.h"
#include "render/banner.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::menus {

namespace {

using input::KeyCode;

/// The burning name, the one known cosmetic kind: a nametag.
constexpr uint16_t BURNING_KIND = 1;

constexpr std::array<char const*, 4> PAGE_NAMES { "Nametag", "Banner", "Hull", "Trail" };
constexpr std::array<char const*, 4> PAGE_LOWER_NAMES { "nametag", "banner", "hull", "trail" };

/// The page whose list holds a kind; none for kinds that belong to no page.
std::optional<CustomizePage> page_of_kind(uint16_t kind)
{
    // Only the burning kind maps to a page, so items of other kinds appear on no page's list.
    if (kind == BURNING_KIND)
        return CustomizePage::Nametag;
    return std::nullopt;
}

std::vector<CustomizeItem const*> listed(CustomizeStore const& store, CustomizePage page)
{
    std::vector<CustomizeItem const*> items;
    // A store that is not loaded lists nothing, so selection stays at the "None" row.
    if (store.state != CustomizeStore::State::Loaded)
        return items;
    for (auto const& item : store.items) {
        if (page_of_kind(item.kind) == page)
            items.push_back(&item);
    }
    return items;
}

std::optional<std::size_t> first_equipped(std::vector<CustomizeItem const*> const& items)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->equipped)
            return i;
    }
    return std::nullopt;
}

std::optional<uint8_t> digit_1_to_8(KeyCode key)
{
    // Takes the eight key indices starting at each first key. Digit1 gives 1, and the key seven
    // past it gives 8.
    auto const index = input::key_index(key);
    for (auto const first : { KeyCode::Digit1, KeyCode::Numpad1 }) {
        auto const base = input::key_index(first);
        if (index >= base && index < base + 8)
            return static_cast<uint8_t>(index - base + 1);
    }
    return std::nullopt;
}

}

CustomizeStore customize_store_from(net::packet::CosmeticsState const& state)
{
    using S = net::packet::CosmeticsState;
    CustomizeStore store;
    // Owned entries are copied in order. A status below 3 becomes the refusal shown in the notice
    // line, and 3 or more sets none.
    if (auto const* owned = std::get_if<S::Owned>(&state.value)) {
        store.state = CustomizeStore::State::Loaded;
        for (auto const& entry : owned->entries)
            store.items.push_back({ entry.id, entry.key, entry.flag, entry.expiry, entry.name, entry.data });
        if (owned->status < 3)
            store.refusal = owned->status;
    } else if (std::holds_alternative<S::Unavailable>(state.value)) {
        store.state = CustomizeStore::State::Unavailable;
    } else if (std::holds_alternative<S::SignInNeeded>(state.value)) {
        store.state = CustomizeStore::State::NotSignedIn;
    }
    return store;
}

std::string time_left_text(std::optional<uint32_t> expiry, uint64_t now_seconds)
{
    // No expiry reads "Permanent", and one at or before now reads "Ended".
    if (!expiry)
        return "Permanent";
    if (*expiry <= now_seconds)
        return "Ended";
    uint64_t const left = *expiry - now_seconds;
    // Under an hour, minutes round up (61 s gives "2m left"). Under 48 hours, whole hours round
    // down (7199 s gives "1h left"). Beyond that, whole days (200000 s gives "2d left").
    if (left < 3600)
        return fmt::format("{}m left", (left + 59) / 60);
    if (left < 172800)
        return fmt::format("{}h left", left / 3600);
    return fmt::format("{}d left", left / 86400);
}

std::string cosmetic_kind_name(uint16_t kind)
{
    if (kind == BURNING_KIND)
        return "Flames of Chaos";
    return fmt::format("Cosmetic {}", kind);
}

std::size_t CustomizeMenu::selection(CustomizeStore const& store) const
{
    // The banner page has no list, so its selection is always 0.
    if (m_page == CustomizePage::Banner)
        return 0;
    auto const items = listed(store, m_page);
    // 0 is the "None" row, and item k is row k + 1. A stored choice wins; otherwise the first
    // equipped item is chosen. The min keeps this in range when the store shrinks.
    std::size_t selected = 0;
    if (auto const stored = m_selection[static_cast<std::size_t>(m_page)])
        selected = *stored;
    else if (auto const equipped = first_equipped(items))
        selected = *equipped + 1;
    return std::min(selected, items.size());
}

CustomizeAction CustomizeMenu::key(KeyCode key, bool pressed, CustomizeStore const& store, bool own_banner)
{
    if (!pressed)
        return {};
    m_notice.reset();
    auto const page_index = static_cast<std::size_t>(m_page);
    // Digits change the preview ship on every page and end the key there.
    if (auto const ship = digit_1_to_8(key)) {
        m_preview_ship = *ship;
        return {};
    }
    switch (key) {
    case KeyCode::Tab:
    case KeyCode::ArrowRight:
        m_page = static_cast<CustomizePage>((page_index + 1) % 4);
        return {};
    case KeyCode::ArrowLeft:
        // Adding 3 modulo 4 steps back one page, so Left on Nametag wraps to Trail.
        m_page = static_cast<CustomizePage>((page_index + 3) % 4);
        return {};
    case KeyCode::ArrowDown:
        if (m_page != CustomizePage::Banner)
            m_selection[page_index] = std::min(listed(store, m_page).size(), selection(store) + 1);
        return {};
    case KeyCode::ArrowUp: {
        auto const current = selection(store);
        // Up stops at the "None" row.
        m_selection[page_index] = current == 0 ? 0 : current - 1;
        return {};
    }
    case KeyCode::Enter:
    case KeyCode::NumpadEnter: {
        if (m_page == CustomizePage::Banner) {
            m_notice = "Drop an image file onto the window";
            return {};
        }
        auto const items = listed(store, m_page);
        auto const selected = selection(store);
        // Choosing "None" unequips the first equipped item, and does nothing when none is
        // equipped.
        if (selected == 0) {
            if (auto const equipped = first_equipped(items))
                return { CustomizeAction::Kind::Unequip, items[*equipped]->id };
            return {};
        }
        auto const* item = items[selected - 1];
        // Choosing an equipped item takes it off; choosing any other item puts it on.
        return { item->equipped ? CustomizeAction::Kind::Unequip : CustomizeAction::Kind::Equip, item->id };
    }
    case KeyCode::Backspace:
    case KeyCode::Delete:
        // Removal acts only on the banner page, and only when there is a banner to remove.
        if (m_page == CustomizePage::Banner && own_banner) {
            m_notice = "Banner removed";
            return { CustomizeAction::Kind::ClearBanner, 0 };
        }
        return {};
    default:
        return {};
    }
}

std::vector<game_view::Cosmetic> CustomizeMenu::preview_set(CustomizeView const& view) const
{
    // Before the store loads, the preview shows what the view says is equipped.
    if (view.store.state != CustomizeStore::State::Loaded)
        return view.equipped;
    std::vector<game_view::Cosmetic> worn;
    for (auto const page : { CustomizePage::Nametag, CustomizePage::Hull, CustomizePage::Trail }) {
        auto const items = listed(view.store, page);
        CustomizeItem const* item = nullptr;
        // The open page shows its selection, to try it on, and the other pages show their first
        // equipped item. On the banner page all three show equipped items.
        if (page == m_page) {
            auto const selected = selection(view.store);
            item = selected == 0 ? nullptr : items[selected - 1];
        } else if (auto const equipped = first_equipped(items)) {
            item = items[*equipped];
        }
        if (item)
            worn.push_back({ item->kind, item->parameters });
    }
    return worn;
}

void CustomizeMenu::draw(game_view::ViewSink& sink, CustomizeView const& view)
{
    MenuPen pen(sink);
    int32_t const w = pen.w();
    int32_t const h = pen.h();
    int32_t const cx = pen.cx();
    int32_t const cy = pen.cy();
    // The panel is 40 text cells wide plus 212 units for the preview column.
    int32_t const width = 40 * w + 212;
    // The content height is at least 176 units, the preview box's inner height, or 13 lines if
    // that is taller.
    int32_t const content = std::max(13 * h, 176);
    int32_t const left = cx - width / 2;
    // The panel is centred vertically but never closer than 4 units to the top.
    int32_t const top = std::max(cy - (content + 4 * h + 34) / 2, 4);
    auto const& store = view.store;

    int32_t const tabs_y = top + h + 8;
    int32_t const content_y = tabs_y + h + 2;
    int32_t const notice_y = content_y + content + 17;
    pen.panel(left, top, left + width, notice_y + 2 * h + 6);
    pen.centred("-= Customization =-", cx, top + 6, COLOUR_TITLE);

    std::array<std::string, 4> tabs;
    int32_t total = 0;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        // The open page is bracketed and the others are padded with spaces, so each tab keeps its
        // width whichever page is open.
        tabs[i] = i == static_cast<std::size_t>(m_page) ? fmt::format("[{}]", PAGE_NAMES[i])
                                                        : fmt::format(" {} ", PAGE_NAMES[i]);
        // The total adds each tab's width and a two-cell gap after every tab but the last, so the
        // row centres on cx.
        total += static_cast<int32_t>(tabs[i].size()) * w + (i + 1 < tabs.size() ? 2 * w : 0);
    }
    int32_t x = cx - total / 2;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        pen.left(tabs[i], x, tabs_y, i == static_cast<std::size_t>(m_page) ? COLOUR_SELECTED : COLOUR_ROW);
        x += static_cast<int32_t>(tabs[i].size()) * w + 2 * w;
    }
    pen.rule(left, content_y, width);

    // These four rules frame the preview box, whose inside is 202 x 176 units at (left + 6,
    // content_y + 7).
    pen.rule(left + 5, content_y + 6, 202);
    pen.rule(left + 5, content_y + 183, 202);
    pen.rule(left + 5, content_y + 7, 1, 176);
    pen.rule(left + 206, content_y + 7, 1, 176);
    auto const worn = preview_set(view);
    // The banner is passed to the preview only when some index is nonzero; an all-zero banner is
    // left out.
    bool const banner_shown = view.own_banner
        && std::any_of(view.own_banner->begin(), view.own_banner->end(), [](uint8_t byte) { return byte != 0; });
    PreviewTag const tag { view.pilot_name, view.player_id, worn,
        banner_shown ? sink.banner_texture(render::OWN_BANNER_PREVIEW) : std::nullopt };
    draw_preview_contents(
        sink, left + 6, content_y + 7, TEXT_LAYER, m_preview, m_preview_ship, view.sprites, tag, m_burn);

    int32_t const xr = left + 206 + 2 * w;
    int32_t y = content_y + 7;
    if (m_page == CustomizePage::Banner) {
        pen.left("Drawn beside your name and in the", xr, y, COLOUR_ROW);
        pen.left("statbox: 12 x 8, in the banner palette.", xr, y + h, COLOUR_ROW);
        y += h + h + h / 2;
        if (view.own_banner) {
            if (auto const texture = pen.sink().banner_texture(render::OWN_BANNER_PREVIEW)) {
                game_view::SpriteCommand banner;
                banner.space = game_view::Space::Interface;
                banner.source = game_view::SpriteSource::Banner;
                // The 12 x 8 banner is drawn at 48 x 32 units, four times its size.
                banner.frame = render::SpriteFrame { 0.0f, 0.0f, 1.0f, 1.0f, 48, 32, *texture };
                banner.x = static_cast<float>(xr);
                banner.y = static_cast<float>(y);
                banner.layer = TEXT_LAYER;
                pen.sink().sprite(banner);
            }
            y += h / 2 + 32;
        } else {
            pen.left("(no banner)", xr, y, COLOUR_SECONDARY);
            y += h + h / 2;
        }
        pen.left("Drop an image file (PNG, BMP, JPEG)", xr, y, COLOUR_SELECTED);
        pen.left("onto the window to use it.", xr, y + h, COLOUR_SELECTED);
        if (view.own_banner)
            pen.left("Del: remove it", xr, y + 2 * h, COLOUR_SELECTED);
    } else if (store.state == CustomizeStore::State::Loading) {
        pen.left("Loading...", xr, y, COLOUR_ROW);
    } else if (store.state == CustomizeStore::State::Unavailable) {
        pen.left("Unavailable right now", xr, y, COLOUR_SECONDARY);
    } else if (store.state == CustomizeStore::State::NotSignedIn) {
        pen.left("Log in to own cosmetics", xr, y, COLOUR_SECONDARY);
    } else {
        auto const items = listed(store, m_page);
        auto const selected = selection(store);
        bool const none_equipped = !first_equipped(items);
        // The list's lines: "None", then each item with its description's line under it. A list longer than the
        // box scrolls so that the selected item, description and all, stays in it.
        std::vector<std::size_t> first_lines { 0 };
        std::size_t lines = 1;
        for (auto const* item : items) {
            first_lines.push_back(lines);
            lines += item->description.empty() ? 1u : 2u;
        }
        std::size_t const selected_lines = selected == 0 || items[selected - 1]->description.empty() ? 1u : 2u;
        // The number of lines that fit, at least 1. The inner max guards against a zero line
        // height.
        auto const fit = static_cast<std::size_t>(std::max((content + 7) / std::max(h, 1), 1));
        auto& scroll = m_list_scroll[static_cast<std::size_t>(m_page)];
        auto window = list_window(scroll, first_lines[selected], lines, fit);
        if (window.scrolls && first_lines[selected] + selected_lines > window.first + window.count)
            window.first = std::min(first_lines[selected] + selected_lines, lines) - window.count;
        // The adjusted first line is stored per page, so each page keeps its own scroll.
        scroll = window.first;
        draw_scroll_marks(pen, window, lines, y, xr + 19 * w);
        // When the list scrolls, a line is left above it for the scroll marks.
        int32_t const list_top = y + (window.scrolls ? h : 0);
        auto const line_y = [&](std::size_t line) { return list_top + static_cast<int32_t>(line - window.first) * h; };
        if (window.shows(0)) {
            if (selected == 0)
                pen.left(">", xr, line_y(0), COLOUR_SELECTED);
            pen.left(fmt::format("{} None", none_equipped ? "(*)" : "( )"), xr + 2 * w, line_y(0),
                selected == 0 ? COLOUR_SELECTED : COLOUR_ROW);
        }
        for (std::size_t k = 0; k < items.size(); ++k) {
            auto const& item = *items[k];
            game_view::TextColour const colour = selected == k + 1 ? COLOUR_SELECTED : COLOUR_ROW;
            std::size_t const line = first_lines[k + 1];
            if (window.shows(line)) {
                if (selected == k + 1)
                    pen.left(">", xr, line_y(line), COLOUR_SELECTED);
                pen.left(fmt::format(
                             "{} {}", item.equipped ? "(*)" : "( )", fit_text(cosmetic_kind_name(item.kind), 22, '~')),
                    xr + 2 * w, line_y(line), colour);
                pen.right(time_left_text(item.expiry, view.now_seconds), xr + 38 * w, line_y(line), colour);
            }
            // The description is the zone's: a line break in it would paint its rest over the next item's row.
            if (!item.description.empty() && window.shows(line + 1))
                pen.left(fit_text(base::one_row_text(item.description), 32, '~'), xr + 6 * w, line_y(line + 1),
                    COLOUR_SECONDARY);
        }
        // The empty-inventory note sits half a line below the "None" row.
        if (items.empty())
            pen.left(fmt::format("Your {} inventory is empty.", PAGE_LOWER_NAMES[static_cast<std::size_t>(m_page)]),
                xr + 2 * w, line_y(1) + h / 2, COLOUR_ROW);
    }

    pen.rule(left, content_y + content + 14, width);
    // A notice from the last key takes precedence over the store's refusal.
    if (m_notice) {
        pen.centred(*m_notice, cx, notice_y, COLOUR_SELECTED);
    } else if (store.state == CustomizeStore::State::Loaded && store.refusal) {
        constexpr std::array<char const*, 3> REFUSALS { "That one has expired", "That one is not yours any more",
            "That did not work; try again" };
        // The min keeps any refusal value within the three texts.
        pen.centred(REFUSALS[std::min<std::size_t>(*store.refusal, 2)], cx, notice_y, COLOUR_SELECTED);
    }
    // The banner page's help names Del for removal in place of trying on and choosing.
    pen.centred(m_page == CustomizePage::Banner ? "Lt/Rt page  Del remove  1-8 ship  Esc back"
                                                : "Lt/Rt page  Up/Dn try on  Enter choose  1-8 ship  Esc",
        cx, notice_y + h, COLOUR_SELECTED);
}

}
