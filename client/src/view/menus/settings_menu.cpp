// The game settings menu's rows, keys and drawing.
#include "menus/settings_menu.h"

#include "base/verify.h"
#include "menus/menu_draw.h"
#include "statbox/statbox.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <utility>

namespace quellix::menus {

namespace {

using Kind = SettingsRow::Kind;
using input::KeyCode;
using namespace persistence;

// A Section row carries only a label; every getter and setter stays null, so step_setting returns
// early for it and value_text gives an empty text.
constexpr SettingsRow section(std::string_view label) { return SettingsRow { .kind = Kind::Section, .label = label }; }

/// Stores v / 100 clamped to [lo, hi]; NaN (never produced by the menu) would stay NaN, so it becomes lo.
constexpr float from_percent(float shown, float lo, float hi)
{
    float const v = shown / 100.0f;
    // The negated test is true both below lo and for NaN, so one branch covers both: Sprite
    // brightness shown as 45 gives 0.45, which is below 0.5, so 0.5 is stored.
    if (!(v >= lo))
        return lo;
    // Shown 250 on Sprite brightness gives 2.5, which this caps to 2.0.
    return std::min(v, hi);
}

/// Truncated toward zero and saturated to 0 .. max.
template <typename T>
T saturate_integer(float shown)
{
    // The negated test sends zero, negatives and NaN all to 0, so no negative or NaN value ever
    // reaches the integer cast.
    if (!(shown > 0.0f))
        return 0;
    // The comparison is done in double so that large values are checked against the type's maximum
    // without float rounding; 24.9 truncates to 24.
    double const truncated = std::trunc(static_cast<double>(shown));
    // With T of uint8_t, 300.7 truncates to 300 and saturates to 255 instead of wrapping.
    if (truncated >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(truncated);
}

// Builds a Toggle row; the captureless lambdas convert to the row's plain function pointers and
// read or write the named field directly.
#define QX_TOGGLE(text, field)                                                                                         \
    SettingsRow                                                                                                        \
    {                                                                                                                  \
        .kind = Kind::Toggle, .label = text, .get_toggle = [](GameSettings const& s) { return s.field; },              \
        .set_toggle = [](GameSettings& s, bool v) { s.field = v; },                                                    \
    }

// The row shows the field times 100, steps by 10 and adds "%"; setting divides by 100 and clamps
// in stored units, so a shown 65 is stored as 0.65.
#define QX_PERCENT(text, lo_shown, hi_shown, field, lo, hi)                                                            \
    SettingsRow                                                                                                        \
    {                                                                                                                  \
        .kind = Kind::Number, .label = text, .minimum = lo_shown, .maximum = hi_shown, .step = 10.0f, .suffix = "%",   \
        .get_number = [](GameSettings const& s) { return s.field * 100.0f; },                                          \
        .set_number = [](GameSettings& s, float v) { s.field = from_percent(v, lo, hi); },                             \
    }

// An integer row steps by 1, and its setter saturates to the field's own type, so a typed fraction
// such as 7.8 is stored as 7.
#define QX_INTEGER(text, lo_shown, hi_shown, field)                                                                    \
    SettingsRow                                                                                                        \
    {                                                                                                                  \
        .kind = Kind::Number, .label = text, .minimum = lo_shown, .maximum = hi_shown, .step = 1.0f,                   \
        .get_number = [](GameSettings const& s) { return static_cast<float>(s.field); },                               \
        .set_number = [](GameSettings& s, float v) { s.field = saturate_integer<decltype(s.field)>(v); },              \
    }

/// A choice whose index is the field's variant number.
#define QX_VARIANT(text, choice_list, field)                                                                           \
    SettingsRow                                                                                                        \
    {                                                                                                                  \
        .kind = Kind::Choice, .label = text, .choices = choice_list,                                                   \
        .get_index = [](GameSettings const& s) { return static_cast<std::size_t>(s.field); },                          \
        .set_index = [](GameSettings& s, std::size_t i) { s.field = static_cast<decltype(s.field)>(i); },              \
    }

// Parallel to HUD_SCALE_VALUES: label i names value i, with "Auto" paired with 0.0, so both arrays
// must keep the same length and order.
constexpr std::array<std::string_view, 9> HUD_SCALE_CHOICES { "Auto", "1x", "1.25x", "1.5x", "1.75x", "2x", "2.5x",
    "3x", "4x" };
constexpr std::array<float, 9> HUD_SCALE_VALUES { 0.0f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 4.0f };
constexpr std::array<std::string_view, 3> ENERGY_BAR_CHOICES { "Full", "Subtle", "Off" };
// Parallel to ENERGY_BY_SHIP_VALUES and to the cases of energy_by_ship_index; all three must
// change together.
constexpr std::array<std::string_view, 5> ENERGY_BY_SHIP_CHOICES { "Never", "Below 25%", "Below 50%", "Below 75%",
    "Always" };
constexpr std::array<uint8_t, 5> ENERGY_BY_SHIP_VALUES { 0, 25, 50, 75, 100 };
constexpr std::array<std::string_view, 3> NAMETAG_CHOICES { "Everyone", "Others", "Off" };
constexpr std::array<std::string_view, 3> NOTIFY_CHOICES { "Off", "Screen", "Chat" };
constexpr std::array<std::string_view, 2> MATCH_CHOICES { "Subtle", "Center" };
constexpr std::array<std::string_view, 2> INTERPOLATION_CHOICES { "Classic", "Predictive" };
constexpr std::array<std::string_view, 3> REPEL_CHOICES { "Classic", "Precise", "Smooth" };
constexpr std::array<std::string_view, 3> PACING_CHOICES { "Standard", "Low latency", "Lowest latency" };
constexpr std::array<std::string_view, 4> HITBOX_CHOICES { "Off", "Prox weapons", "Ships", "All" };
constexpr std::array<std::string_view, 2> HITBOX_STYLE_CHOICES { "Dashed", "Solid" };

using statbox::StatboxMode;
// The order Left and Right step through the statbox views; step_setting treats a mode missing from
// this list as index 0.
constexpr std::array<StatboxMode, 7> STATBOX_VIEW_CYCLE { StatboxMode::Off, StatboxMode::Names, StatboxMode::Points,
    StatboxMode::PointSort, StatboxMode::TeamSort, StatboxMode::Full, StatboxMode::Frequency };

// The stored scale must equal a table value exactly; any other value, such as 1.3, shows as
// "Auto", and stepping Right from there stores 1.0.
std::size_t hud_scale_index(GameSettings const& s)
{
    for (std::size_t i = 0; i < HUD_SCALE_VALUES.size(); ++i) {
        if (s.classic_hud_scale == HUD_SCALE_VALUES[i])
            return i;
    }
    return 0;
}

// Any threshold other than 0, 25, 75 or 100 shows as index 2 ("Below 50%"); a stored 40, for
// example, stays 40 until the row is stepped.
std::size_t energy_by_ship_index(GameSettings const& s)
{
    switch (s.ship_energy_threshold) {
    case 0:
        return 0;
    case 25:
        return 1;
    case 75:
        return 3;
    case 100:
        return 4;
    default:
        return 2;
    }
}

std::size_t nametag_index(GameSettings const& s)
{
    switch (s.render_name_mode) {
    case RenderNameMode::All:
        return 0;
    case RenderNameMode::Others:
        return 1;
    case RenderNameMode::Off:
        return 2;
    }
    // Reached only for a value outside the three enumerators, which then shows as "Everyone".
    return 0;
}

// Must keep the same order as NAMETAG_CHOICES and the indices nametag_index returns.
constexpr std::array<RenderNameMode, 3> NAMETAG_VALUES { RenderNameMode::All, RenderNameMode::Others,
    RenderNameMode::Off };

// Row order fixes the cursor's path, the sections and ROW_LINES. Listing fewer than 50 entries
// would fill the rest with default rows, which are Sections with empty labels, so the array size
// must match the list.
std::array<SettingsRow, 50> const ROWS {
    section("Display"),
    SettingsRow { .kind = Kind::Number,
        .label = "Game zoom",
        .minimum = 0.25f,
        .maximum = 8.0f,
        .step = 0.25f,
        .suffix = "x",
        .get_number = [](GameSettings const& s) { return s.render_scale; },
        .set_number = [](GameSettings& s, float v) { s.render_scale = v; } },
    SettingsRow { .kind = Kind::Choice,
        .label = "HUD scale",
        .choices = HUD_SCALE_CHOICES,
        .get_index = hud_scale_index,
        .set_index = [](GameSettings& s, std::size_t i) { s.classic_hud_scale = HUD_SCALE_VALUES.at(i); } },
    QX_TOGGLE("Texture smoothing", bilinear),
    QX_TOGGLE("Motion smoothing", motion_smoothing),
    QX_PERCENT("Sprite brightness", 50.0f, 200.0f, sprite_brightness, 0.5f, 2.0f),
    QX_TOGGLE("Stars", render_stars),
    QX_TOGGLE("Exhaust", render_exhaust),
    QX_TOGGLE("Bullet trails", render_gun_trails),
    QX_TOGGLE("Bomb trails", render_bomb_trails),
    QX_TOGGLE("Ball trails", render_ball_trails),
    QX_PERCENT("Screen shake", 0.0f, 100.0f, screen_shake_strength, 0.0f, 1.0f),
    section("Interface"),
    QX_VARIANT("Energy bar", ENERGY_BAR_CHOICES, energy_bar),
    SettingsRow { .kind = Kind::Choice,
        .label = "Energy by ship",
        .choices = ENERGY_BY_SHIP_CHOICES,
        .get_index = energy_by_ship_index,
        .set_index = [](GameSettings& s, std::size_t i) { s.ship_energy_threshold = ENERGY_BY_SHIP_VALUES.at(i); } },
    QX_TOGGLE("Chat", show_chat),
    QX_INTEGER("Chat lines", 0.0f, 20.0f, chat_lines),
    QX_INTEGER("Chat name length", 1.0f, 24.0f, name_length),
    SettingsRow { .kind = Kind::Toggle,
        .label = "Public chat",
        .get_toggle = [](GameSettings const& s) { return !s.hide_public_chat; },
        .set_toggle = [](GameSettings& s, bool v) { s.hide_public_chat = !v; } },
    SettingsRow { .kind = Kind::Choice,
        .label = "Nametags",
        .choices = NAMETAG_CHOICES,
        .get_index = nametag_index,
        .set_index = [](GameSettings& s, std::size_t i) { s.render_name_mode = NAMETAG_VALUES.at(i); } },
    QX_TOGGLE("Anonymize names", anonymize_nametags),
    QX_TOGGLE("Player pings", render_player_ping),
    QX_TOGGLE("Aim line", show_aim_line),
    QX_PERCENT("Aim line opacity", 0.0f, 100.0f, aim_line_opacity, 0.0f, 1.0f),
    QX_PERCENT("Radar opacity", 0.0f, 100.0f, radar_opacity, 0.0f, 1.0f),
    QX_PERCENT("Radar size", 50.0f, 200.0f, radar_size, 0.5f, 2.0f),
    section("Statbox"),
    SettingsRow { .kind = Kind::StatboxView, .label = "View" },
    SettingsRow { .kind = Kind::Number,
        .label = "Rows",
        .minimum = 1.0f,
        .maximum = 100.0f,
        .step = 1.0f,
        .get_number = [](GameSettings const& s) { return static_cast<float>(s.statbox_visible_count); },
        .set_number
        = [](GameSettings& s,
              float v) { s.statbox_visible_count = std::max<uint64_t>(saturate_integer<uint64_t>(v), 1); } },
    QX_PERCENT("Opacity", 0.0f, 100.0f, statbox_opacity, 0.0f, 1.0f),
    QX_TOGGLE("Auto-hide", statbox_auto_hide),
    section("Notifications"),
    QX_TOGGLE("Kills", kill_notifications),
    QX_VARIANT("Arrivals", NOTIFY_CHOICES, enter_notify_area),
    QX_VARIANT("Departures", NOTIFY_CHOICES, leave_notify_area),
    QX_TOGGLE("Desktop", desktop_notifications),
    QX_VARIANT("Match found", MATCH_CHOICES, match_prompt_placement),
    section("Sound"),
    QX_TOGGLE("Enabled", sound_enabled),
    QX_PERCENT("Volume", 0.0f, 100.0f, sound_volume, 0.0f, 1.0f),
    QX_TOGGLE("Engine noises", engine_sounds),
    section("Advanced"),
    QX_VARIANT("Position interpolation", INTERPOLATION_CHOICES, position_interpolation),
    QX_VARIANT("Repel behavior", REPEL_CHOICES, repel_behavior),
    QX_VARIANT("Frame pacing", PACING_CHOICES, frame_pacing),
    QX_VARIANT("Hitboxes", HITBOX_CHOICES, hitboxes),
    QX_VARIANT("Hitbox style", HITBOX_STYLE_CHOICES, hitbox_style),
    QX_PERCENT("Hitbox opacity", 0.0f, 100.0f, hitbox_opacity, 0.0f, 1.0f),
    QX_TOGGLE("Multifire on spawn", multifire_spawn),
    QX_TOGGLE("Perf overlay", show_perf),
};

#undef QX_TOGGLE
#undef QX_PERCENT
#undef QX_INTEGER
#undef QX_VARIANT

// Relies on Digit0 to Digit9 and Numpad0 to Numpad9 each having consecutive key indices; an index
// of base + 7 gives '7', and any other key gives nothing.
std::optional<char> typed_digit(KeyCode key)
{
    auto const index = input::key_index(key);
    for (auto const first : { KeyCode::Digit0, KeyCode::Numpad0 }) {
        auto const base = input::key_index(first);
        if (index >= base && index < base + 10)
            return static_cast<char>('0' + (index - base));
    }
    return std::nullopt;
}

bool is_enter(KeyCode key) { return key == KeyCode::Enter || key == KeyCode::NumpadEnter; }

std::string number_text(SettingsRow const& row, float value)
{
    // Rows with a fractional step, such as Game zoom at 0.25, show two decimals (1.5 shows as
    // "1.50"); the others show none (65.0 shows as "65"). The same text also seeds an edit.
    return row.step < 1.0f ? fmt::format("{:.2f}", value) : fmt::format("{:.0f}", value);
}

/// A value that is not a number (a damaged config can hold one) counts as the row's minimum.
float clamp_to_row(SettingsRow const& row, float value)
{
    QX_VERIFY(row.minimum <= row.maximum);
    if (std::isnan(value))
        return row.minimum;
    // Game zoom stepped from 8.0 to 8.25 comes back as 8.0.
    return std::min(std::max(value, row.minimum), row.maximum);
}

std::string_view statbox_view_name(StatboxMode view) { return statbox::statbox_mode_label(view); }

}

float round_hundredths(float value)
{
    // Done in double so float steps land on clean hundredths: 1.234 becomes 1.23, and repeated
    // 0.25 steps do not drift.
    return static_cast<float>(std::round(static_cast<double>(value) * 100.0) / 100.0);
}

SettingsMenu::SettingsMenu(statbox::StatboxMode statbox_view)
    : m_statbox_view(statbox_view)
{
    // ROWS[0] is the Display section, so the cursor starts on index 1; the loop only moves past
    // sections.
    while (m_cursor < ROWS.size() && ROWS[m_cursor].kind == Kind::Section)
        ++m_cursor;
}

// m_cursor always names a row of ROWS that is not a section, because the constructor and both
// arrow moves only ever stop on such rows.
SettingsRow const& SettingsMenu::selected() const { return ROWS[m_cursor]; }

std::optional<statbox::StatboxMode> SettingsMenu::key(GameSettings& settings, KeyCode key, bool pressed)
{
    // Only presses act, so holding a key does not step a setting twice through its release.
    if (!pressed)
        return std::nullopt;
    // While a number is being typed, keys change only the typed text: arrows do nothing, and Enter
    // commits. Escape reaches the menu through escape(), not here.
    if (m_edit) {
        if (auto const digit = typed_digit(key)) {
            m_edit->push_back(*digit);
        } else if (key == KeyCode::Period || key == KeyCode::NumpadDecimal) {
            // At most one decimal point is kept, so "1..5" can never be typed.
            if (m_edit->find('.') == std::string::npos)
                m_edit->push_back('.');
        } else if (key == KeyCode::Backspace) {
            if (!m_edit->empty())
                m_edit->pop_back();
        } else if (is_enter(key)) {
            commit_setting_edit(settings);
        }
        return std::nullopt;
    }
    switch (key) {
    case KeyCode::ArrowDown:
        // Moves to the next row that is not a section and skips headings; on the last row the
        // cursor stays where it is.
        for (std::size_t i = m_cursor + 1; i < ROWS.size(); ++i) {
            if (ROWS[i].kind != Kind::Section) {
                m_cursor = i;
                break;
            }
        }
        return std::nullopt;
    case KeyCode::ArrowUp:
        // The `i-- > 0` form visits m_cursor - 1 down to 0 without unsigned wraparound; from "Game
        // zoom" only the section at index 0 lies above, so the cursor stays.
        for (std::size_t i = m_cursor; i-- > 0;) {
            if (ROWS[i].kind != Kind::Section) {
                m_cursor = i;
                break;
            }
        }
        return std::nullopt;
    case KeyCode::ArrowLeft:
        return step_setting(settings, -1);
    case KeyCode::ArrowRight:
        return step_setting(settings, 1);
    case KeyCode::Enter:
    case KeyCode::NumpadEnter:
        // Enter on a number opens an edit seeded with the current value text (for example "65" for
        // 65%); on any other row it acts like Right.
        if (selected().kind == Kind::Number) {
            m_edit = number_text(selected(), selected().get_number(settings));
            return std::nullopt;
        }
        return step_setting(settings, 1);
    default:
        return std::nullopt;
    }
}

std::optional<statbox::StatboxMode> SettingsMenu::step_setting(GameSettings& settings, int delta)
{
    auto const& row = selected();
    switch (row.kind) {
    case Kind::Section:
        return std::nullopt;
    case Kind::Toggle:
        row.set_toggle(settings, !row.get_toggle(settings));
        return std::nullopt;
    case Kind::Choice: {
        auto const count = static_cast<int64_t>(row.choices.size());
        auto const current = static_cast<int64_t>(row.get_index(settings));
        // The double modulo wraps negative steps: with 3 choices, current 0 and delta -1, (-1 % 3
        // + 3) % 3 gives 2, the last choice.
        int64_t const next = ((current + delta) % count + count) % count;
        row.set_index(settings, static_cast<std::size_t>(next));
        return std::nullopt;
    }
    case Kind::Number: {
        // The step is applied to the shown value, then clamped and rounded: Radar size shown as 50
        // minus 10 gives 40, which clamps back to 50.
        float const stepped = row.get_number(settings) + static_cast<float>(delta) * row.step;
        row.set_number(settings, round_hundredths(clamp_to_row(row, stepped)));
        return std::nullopt;
    }
    case Kind::StatboxView: {
        auto const count = static_cast<int64_t>(STATBOX_VIEW_CYCLE.size());
        auto const at = std::find(STATBOX_VIEW_CYCLE.begin(), STATBOX_VIEW_CYCLE.end(), m_statbox_view);
        // A current view missing from the cycle counts as index 0, so the next step starts from
        // Off.
        int64_t const current = at == STATBOX_VIEW_CYCLE.end() ? 0 : at - STATBOX_VIEW_CYCLE.begin();
        int64_t const next = ((current + delta) % count + count) % count;
        m_statbox_view = STATBOX_VIEW_CYCLE[static_cast<std::size_t>(next)];
        // Only this case returns a value, which is how the caller learns that the statbox view
        // changed.
        return m_statbox_view;
    }
    }
    return std::nullopt;
}

void SettingsMenu::commit_setting_edit(GameSettings& settings)
{
    // The edit is taken out before parsing, so typing always ends here, even when the text fails
    // to parse and the setting is left unchanged.
    auto const typed = std::exchange(m_edit, std::nullopt);
    auto const& row = selected();
    if (!typed || row.kind != Kind::Number)
        return;
    std::string_view text = *typed;
    // Leading and trailing whitespace is trimmed so that only the number itself goes to
    // from_chars.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    float value = 0.0f;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must parse as one finite number; an empty text, a lone "." or
    // trailing junk leaves the setting as it was.
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || !std::isfinite(value))
        return;
    // Typed values take the same clamp and rounding as stepped ones: "250" on Sprite brightness
    // becomes 200, which is stored as 2.0.
    row.set_number(settings, round_hundredths(clamp_to_row(row, value)));
}

bool SettingsMenu::escape()
{
    // The first Escape only drops an open edit and keeps the menu; a second Escape closes the
    // menu.
    if (m_edit) {
        m_edit.reset();
        return false;
    }
    return true;
}

std::string SettingsMenu::value_text(SettingsRow const& row, GameSettings const& settings) const
{
    switch (row.kind) {
    case Kind::Section:
        return {};
    case Kind::Toggle:
        return row.get_toggle(settings) ? "On" : "Off";
    case Kind::Choice: {
        auto const index = row.get_index(settings);
        // A variant row's index is the raw enum value of its field, so this check catches a stored
        // value that has no label.
        QX_VERIFY(index < row.choices.size());
        return std::string(row.choices[index]);
    }
    case Kind::Number:
        // Game zoom at 1.5 shows as "1.50x", and Volume at 0.8 shows as "80%".
        return number_text(row, row.get_number(settings)) + std::string(row.suffix);
    case Kind::StatboxView:
        return std::string(statbox_view_name(m_statbox_view));
    }
    return {};
}

namespace {

constexpr std::size_t ROW_COUNT = std::tuple_size_v<decltype(ROWS)>;

/// The line of each row on screen: a blank line comes before every section but the first.
std::array<std::size_t, ROW_COUNT> const ROW_LINES = [] {
    std::array<std::size_t, ROW_COUNT> lines {};
    std::size_t line = 0;
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        if (ROWS[i].kind == Kind::Section && i != 0)
            ++line;
        lines[i] = line++;
    }
    return lines;
}();

// 50 rows plus 5 blank lines before the sections after the first give 55 lines.
std::size_t const LINE_COUNT = ROW_LINES.back() + 1;

}

void SettingsMenu::draw(game_view::ViewSink& sink, GameSettings const& settings)
{
    MenuPen pen(sink);
    int32_t const w = pen.w();
    int32_t const h = pen.h();
    int32_t const cx = pen.cx();
    std::size_t longest = 0;
    for (auto const& row : ROWS)
        longest = std::max(longest, row.label.size() + (row.kind == Kind::Section ? 0 : 1));
    // The longest label, "Position interpolation", is 22 + 1 = 23 columns; 15 more columns for the
    // value give 38 font cells.
    int32_t const width = static_cast<int32_t>(longest + 15) * w;
    int32_t const left = cx - width / 2;
    int32_t const right = left + width;

    pen.centred("-= Game Settings =-", cx, 3, COLOUR_TITLE);
    pen.rule(left, h + 3, width);
    int32_t const top = h + 6;
    // The hints and the panel's edge stay on screen under the rows; the rows scroll when they do not all fit.
    auto const window = list_window(m_scroll, ROW_LINES[m_cursor], LINE_COUNT, lines_that_fit(pen, top, 3 * h + 4));
    // The window's first line is kept, so next frame it moves only as far as the cursor's line
    // needs. The cursor is passed as its screen line from ROW_LINES, not as its row index.
    m_scroll = window.first;
    draw_scroll_marks(pen, window, LINE_COUNT, top);
    // When the list scrolls, the first line goes to the "^ more ^" mark, so the rows start one
    // line lower.
    int32_t const rows_top = top + (window.scrolls ? h : 0);
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        if (!window.shows(ROW_LINES[i]))
            continue;
        auto const& row = ROWS[i];
        // Blank lines before sections take screen space because y comes from the row's line, not
        // from its index.
        int32_t const y = rows_top + static_cast<int32_t>(ROW_LINES[i] - window.first) * h;
        if (row.kind == Kind::Section) {
            pen.left(row.label, left + 2, y, COLOUR_SECONDARY);
            continue;
        }
        bool const on_cursor = i == m_cursor;
        if (on_cursor)
            pen.left(">", left + 2, y, COLOUR_SELECTED);
        pen.left(row.label, left + w + 2, y, COLOUR_ROW);
        // While typing, the selected row shows the typed text, a "_" caret and the suffix, for
        // example "65_%".
        std::string value = on_cursor && m_edit ? *m_edit + "_" + std::string(row.suffix) : value_text(row, settings);
        pen.right(value, right - 3, y, on_cursor ? COLOUR_SELECTED : COLOUR_ROW);
    }
    // This is just under the list, the marks' lines included; the three hints follow below it, and
    // the panel reaches past the last hint.
    int32_t const y = top + static_cast<int32_t>(window.height_lines()) * h;
    pen.centred("Up/Dn select", cx, y + 2, COLOUR_SELECTED);
    pen.centred("Left/Right/Enter change", cx, y + 2 + h, COLOUR_SELECTED);
    pen.centred("Esc back", cx, y + 2 + 2 * h, COLOUR_SELECTED);
    // The panel is drawn last, but it lies on the panels' level under the top level of the texts
    // and rules, so it does not hide them.
    pen.panel(left - 2, 2, right + 2, y + 2 + 3 * h);
}

}
