// The key mapping menu's rows, capture, set operations and drawing.
#include "menus/keymap_menu.h"

#include "input/key_display.h"
#include "input/modifiers.h"
#include "menus/menu_draw.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <utility>

namespace quellix::menus {

namespace {

using input::InputAction;
using input::KeyCode;
using Kind = KeymapRow::Kind;
using A = InputAction;

// One heading of the key mapping list and the actions shown under it, in the order their rows
// appear.
struct Group {
    std::string_view heading;
    std::vector<InputAction> actions;
};

// keymap_rows walks these groups in order, so reordering an entry here reorders the menu's rows
// and the cursor's path through them.
std::array<Group, 6> const GROUPS { {
    { "Movement", { A::MoveLeft, A::MoveRight, A::MoveForward, A::MoveBackward, A::Afterburner, A::Warp, A::Attach } },
    { "Weapons", { A::Bullet, A::Bomb, A::Mine, A::Multifire } },
    { "Items", { A::Burst, A::Repel, A::Decoy, A::Thor, A::Brick, A::Rocket, A::Portal } },
    { "Status", { A::Stealth, A::Cloak, A::XRadar, A::Antiwarp } },
    // The scoreboard view and the chat console are listed but never get a row, so they cannot be rebound here.
    { "Misc",
        { A::Chat, A::FullRadar, A::StatboxCycle, A::StatboxUp, A::StatboxDown, A::ViewScoreboard, A::SpectateFollow,
            A::ShootBall, A::AcceptMatch, A::ToggleChatOverlay } },
    { "Macros",
        { A::Macro1, A::Macro2, A::Macro3, A::Macro4, A::Macro5, A::Macro6, A::Macro7, A::Macro8, A::Macro9,
            A::Macro10 } },
} };

// action_label indexes this table by input::action_index, so the nth label must name the action
// whose index is n. Any slot left without an initializer holds an empty view rather than "?".
constexpr std::array<std::string_view, input::INPUT_ACTION_COUNT> ACTION_LABELS { "Turn left", "Turn right",
    "Thrust forward", "Thrust backward", "Afterburner", "Fire gun", "Fire bomb", "Lay mine", "Thor", "Repel", "Burst",
    "Rocket", "Brick", "Multifire", "Antiwarp", "Stealth", "Cloak", "X-radar", "Warp", "Shoot powerball", "Portal",
    "Decoy", "Attach / detach", "Statbox: change format", "Statbox: previous player", "Statbox: next player",
    "Map (hold)", "Send chat message", "View scoreboard", "Spectating: follow player", "Accept match", "Chat console",
    "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Macro 5", "Macro 6", "Macro 7", "Macro 8", "Macro 9", "Macro 10" };

bool is_enter(KeyCode key) { return key == KeyCode::Enter || key == KeyCode::NumpadEnter; }

bool is_modifier(KeyCode key) { return input::modifier_bit_number(key).has_value(); }

// Turns a modifier's bit number into its mask, so number 2 gives 4. A key that is not a modifier
// gives 0, which can be OR-ed into a capture's modifiers without effect.
input::ModifierBits modifier_bit(KeyCode key)
{
    auto const number = input::modifier_bit_number(key);
    return number ? static_cast<input::ModifierBits>(1u << *number) : input::ModifierBits { 0 };
}

// Puts the separator only between parts: no parts give an empty string, and one part gives that
// part alone.
std::string joined(std::vector<std::string> const& parts, std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

// The row's value: "unbound" when the action has no combos, else every combo's label joined with
// ", ".
std::string binding_text(input::KeyMap const& keys, InputAction action)
{
    auto const combos = keys.bindings_for_action(action);
    if (combos.empty())
        return "unbound";
    return joined(input::binding_labels(combos), ", ");
}

// The menu labels of the actions that already use a combo, for the clash question's hint line.
std::string others_text(std::vector<InputAction> const& others)
{
    std::vector<std::string> labels;
    for (auto const action : others)
        labels.emplace_back(action_label(action));
    return joined(labels, ", ");
}

}

// An index past the table gives "?" instead of reading out of range.
std::string_view action_label(InputAction action)
{
    auto const index = input::action_index(action);
    return index < ACTION_LABELS.size() ? ACTION_LABELS[index] : std::string_view("?");
}

// Builds the rows in this order: the key set row, then a Blank and a Heading before each group's
// binding rows, then a Blank and the four set operations. That makes 1 + 12 + 40 + 5 = 58, since
// Misc keeps 8 of its 10 actions.
std::vector<KeymapRow> keymap_rows()
{
    std::vector<KeymapRow> rows;
    rows.push_back({ Kind::KeySet });
    for (auto const& group : GROUPS) {
        rows.push_back({ Kind::Blank });
        rows.push_back({ Kind::Heading, group.heading });
        for (auto const action : group.actions) {
            if (action == A::ViewScoreboard || action == A::ToggleChatOverlay)
                continue;
            rows.push_back({ Kind::Binding, {}, action });
        }
    }
    for (auto const kind : { Kind::Blank, Kind::NewSet, Kind::RenameSet, Kind::DeleteSet, Kind::ResetSet })
        rows.push_back({ kind });
    return rows;
}

// Row 0 is the key set, rows 1 and 2 are the first Blank and heading, so the cursor starts at
// index 3, the first binding row.
KeymapMenu::KeymapMenu()
    : m_rows(keymap_rows())
{
    auto const first
        = std::find_if(m_rows.begin(), m_rows.end(), [](auto const& row) { return row.kind == Kind::Binding; });
    m_cursor = static_cast<std::size_t>(first - m_rows.begin());
}

// Walks by `step` past headings and blanks to the next selectable row. If the walk runs off either
// end, the cursor and scroll stay as they were.
void KeymapMenu::move_cursor(int step)
{
    auto index = static_cast<int64_t>(m_cursor);
    auto const count = static_cast<int64_t>(m_rows.size());
    for (index += step; index >= 0 && index < count; index += step) {
        if (m_rows[static_cast<std::size_t>(index)].selectable())
            break;
    }
    // No selectable row lies that way. For example, Up from index 3 skips the heading at 2 and the
    // blank at 1 and lands on the key set row at 0, and a further Up does nothing.
    if (index < 0 || index >= count)
        return;
    m_cursor = static_cast<std::size_t>(index);
    // m_window is the row count the last draw could show, so the scroll follows what is really on
    // screen.
    m_scroll = follow_selection(m_scroll, m_cursor, m_window, m_rows.size());
}

// Routes a key by state, in priority order: a running capture sees presses and releases, then only
// presses go on to a pending clash question, a refusal, name typing and finally the idle list.
void KeymapMenu::key(input::KeyMap& keys, keybind_sets::KeybindSets& sets, KeyCode key, bool pressed)
{
    if (auto* capturing = std::get_if<capture::Capturing>(&m_capture)) {
        if (pressed) {
            // A repeated press of a key already held is not added twice.
            if (std::find(capturing->held.begin(), capturing->held.end(), key) == capturing->held.end())
                capturing->held.push_back(key);
            // A modifier never displaces an ordinary key, and a later ordinary key displaces an earlier one.
            if (!capturing->main || is_modifier(*capturing->main) || !is_modifier(key))
                capturing->main = key;
            // The modifiers are rebuilt from every held key except the main one. For example, Ctrl
            // down sets main to Ctrl with modifiers 0, and F down then sets main to F with Ctrl's
            // bit.
            capturing->modifiers = 0;
            for (auto const held : capturing->held) {
                if (held != *capturing->main)
                    capturing->modifiers |= modifier_bit(held);
            }
            // These two keys finish the capture on their press instead of waiting for every key to
            // be released.
            if (key == KeyCode::CapsLock || key == KeyCode::NumLock) {
                // `capturing` points into m_capture, so its state is moved out before Idle is
                // assigned and destroys it.
                auto const done = std::move(*capturing);
                m_capture = capture::Idle {};
                finish_key_capture(keys, done.action, key, done.modifiers);
            }
            return;
        }
        // The modifiers are only rebuilt on presses, so releasing F before Ctrl still yields
        // Ctrl+F.
        std::erase(capturing->held, key);
        // The release of the Enter that started the capture arrives with nothing held and no main
        // key yet, and is ignored here rather than finishing an empty capture.
        if (capturing->held.empty() && capturing->main) {
            auto const done = std::move(*capturing);
            m_capture = capture::Idle {};
            finish_key_capture(keys, done.action, *done.main, done.modifiers);
        }
        return;
    }
    if (!pressed)
        return;
    // Only Enter adds the clashing combo; any other press leaves the question open.
    if (auto const* confirm = std::get_if<capture::Confirm>(&m_capture)) {
        if (is_enter(key)) {
            // The question is copied out before Idle replaces the variant it lives in.
            auto const done = *confirm;
            m_capture = capture::Idle {};
            add_binding(keys, done.action, done.key, done.modifiers);
        }
        return;
    }
    // Any press dismisses the refusal, and that press does nothing else.
    if (std::holds_alternative<capture::Refused>(m_capture)) {
        m_capture = capture::Idle {};
        return;
    }
    if (m_name) {
        name_key(keys, sets, key);
        return;
    }
    idle_key(keys, sets, key);
}

// The notice is cleared on every idle press, so a message stays up until the next key.
void KeymapMenu::idle_key(input::KeyMap& keys, keybind_sets::KeybindSets& sets, KeyCode key)
{
    m_notice.reset();
    auto const& row = m_rows[m_cursor];
    switch (key) {
    case KeyCode::ArrowDown:
        move_cursor(1);
        return;
    case KeyCode::ArrowUp:
        move_cursor(-1);
        return;
    case KeyCode::Backspace:
    case KeyCode::Delete:
        if (row.kind == Kind::Binding)
            remove_bindings(keys, row.action);
        return;
    case KeyCode::ArrowLeft:
    case KeyCode::ArrowRight:
        // Left and Right act only on the key set row.
        if (row.kind != Kind::KeySet)
            return;
        if (sets.sets().size() < 2) {
            m_notice = MenuNotice { "You have one set. New set makes another", COLOUR_ROW };
            return;
        }
        // Left steps back one set and Right steps forward; the notice reads the name of the set
        // that is active after the switch.
        sets.cycle_keybind_set(key == KeyCode::ArrowLeft ? -1 : 1, keys);
        m_notice = MenuNotice { fmt::format("Now using {}", sets.active_set().name), COLOUR_TITLE };
        return;
    case KeyCode::Enter:
    case KeyCode::NumpadEnter:
        break;
    default:
        return;
    }
    switch (row.kind) {
    case Kind::Binding:
        // The capture starts with nothing held and no main key, waiting for the combination.
        m_capture = capture::Capturing { row.action, {}, std::nullopt, 0 };
        return;
    case Kind::NewSet:
        // The limit is checked before name entry opens, so a full list never prompts for a name.
        if (sets.sets().size() >= keybind_sets::MAX_KEYBIND_SETS) {
            m_notice = MenuNotice { keybind_sets::keybind_set_error_message(
                                        { keybind_sets::KeybindSetError::Kind::TooMany }),
                COLOUR_REFUSAL };
            return;
        }
        // An empty name with m_rename false makes name_key create a new set when Enter is pressed.
        m_name = std::string();
        m_rename = false;
        return;
    case Kind::RenameSet:
        // Renaming starts from the current name, so Backspace edits it rather than starting over.
        m_name = sets.active_set().name;
        m_rename = true;
        return;
    case Kind::DeleteSet: {
        // On success the notice names the deleted set and the set that is active after the
        // deletion; on failure it shows the error's message.
        auto deleted = sets.delete_active_set(keys);
        if (!deleted.has_value())
            m_notice = MenuNotice { keybind_sets::keybind_set_error_message(deleted.error()), COLOUR_REFUSAL };
        else
            m_notice
                = MenuNotice { fmt::format("Deleted {}. Now using {}", deleted.value().name, sets.active_set().name),
                      COLOUR_TITLE };
        return;
    }
    case Kind::ResetSet:
        // Only the key map goes back to the default keys; the set keeps its name.
        keys.clear();
        input::bind_default_keys(keys);
        m_capture = capture::Idle {};
        m_notice = MenuNotice { fmt::format("{} is back to the default keys", sets.active_set().name), COLOUR_TITLE };
        return;
    default:
        return;
    }
}

// Backspace drops the last byte and Enter submits; other keys are ignored here, because the
// characters themselves arrive through type_char.
void KeymapMenu::name_key(input::KeyMap& keys, keybind_sets::KeybindSets& sets, KeyCode key)
{
    if (key == KeyCode::Backspace) {
        if (!m_name->empty())
            m_name->pop_back();
        return;
    }
    if (!is_enter(key))
        return;
    // The name is copied before the call, because after a rename or create the active set's name
    // is a different string. It is the old name for a rename, and the name of the set that was
    // copied for a new set.
    std::string const before = sets.active_set().name;
    auto const done = m_rename ? sets.rename_active_set(*m_name) : sets.create_keybind_set(*m_name, keys);
    // On failure the typed name stays open so it can be corrected.
    if (!done.has_value()) {
        m_notice = MenuNotice { keybind_sets::keybind_set_error_message(done.error()), COLOUR_REFUSAL };
        return;
    }
    m_name.reset();
    auto const& now = sets.active_set().name;
    // m_rename still tells the two cases apart, since only m_name was reset.
    m_notice = MenuNotice { m_rename ? fmt::format("Renamed {} to {}", before, now)
                                     : fmt::format("Made {}, a copy of {}", now, before),
        COLOUR_TITLE };
}

// There are four outcomes: an unbindable key becomes a refusal, a combo the action already has is
// dropped without a notice, a combo used by other actions asks for confirmation, and anything else
// is added at once.
void KeymapMenu::finish_key_capture(input::KeyMap& keys, InputAction action, KeyCode key, input::ModifierBits modifiers)
{
    if (!input::is_bindable_key(key)) {
        m_capture = capture::Refused { key, action };
        return;
    }
    auto const existing = keys.bindings_for_action(action);
    if (std::find(existing.begin(), existing.end(), input::KeyCombo { key, modifiers }) != existing.end())
        return;
    // The actions this combo already drives, as filter_key_bindings reports them for `action`. A
    // non-empty list holds the binding back until Enter confirms it.
    auto others = keys.filter_key_bindings(key, modifiers, action);
    if (!others.empty()) {
        m_capture = capture::Confirm { action, key, modifiers, std::move(others) };
        return;
    }
    add_binding(keys, action, key, modifiers);
}

void KeymapMenu::add_binding(input::KeyMap& keys, InputAction action, KeyCode key, input::ModifierBits modifiers)
{
    // A new key joins the action's others rather than replacing them; the notice says so, since the row then
    // shows them all.
    keys.bind_key(key, modifiers, action);
    m_notice = MenuNotice { fmt::format("Added {} to {}", input::key_label(key, modifiers), action_label(action)),
        COLOUR_TITLE };
}

void KeymapMenu::remove_bindings(input::KeyMap& keys, InputAction action)
{
    // Every key of the action goes at once; the notice names them, since the row then only says "unbound".
    auto const combos = keys.bindings_for_action(action);
    if (combos.empty()) {
        m_notice = MenuNotice { fmt::format("{} has no keys to remove", action_label(action)), COLOUR_ROW };
        return;
    }
    // `combos` is a copy taken before the loop, so unbinding does not change the sequence being
    // walked.
    for (auto const combo : combos)
        keys.unbind_key(action, combo.key, combo.modifiers);
    m_notice = MenuNotice { fmt::format("Removed {} from {}", joined(input::binding_labels(combos), ", "),
                                action_label(action)),
        COLOUR_TITLE };
}

// The byte is read as unsigned so that bytes of 128 and above fail the range test instead of
// comparing as negative values. Nothing is typed unless a name is open.
void KeymapMenu::type_char(char byte)
{
    auto const value = static_cast<unsigned char>(byte);
    if (!m_name || value < 32 || value > 126 || m_name->size() >= keybind_sets::MAX_SET_NAME_CHARACTERS)
        return;
    m_name->push_back(byte);
}

// Steps back one layer per call, in this order: name entry, then a capture state, then the menu
// itself.
bool KeymapMenu::escape()
{
    if (m_name) {
        m_name.reset();
        m_notice.reset();
        return false;
    }
    if (!std::holds_alternative<capture::Idle>(m_capture)) {
        m_capture = capture::Idle {};
        return false;
    }
    return true;
}

// Lays out a panel 44 cells wide, centred, with the title and rule on top, then the row window,
// the notice and two hint lines.
void KeymapMenu::draw(game_view::ViewSink& sink, input::KeyMap const& keys, keybind_sets::KeybindSets const& sets)
{
    MenuPen pen(sink);
    int32_t const w = pen.w();
    int32_t const h = pen.h();
    int32_t const cx = pen.cx();
    int32_t const width = 44 * w;
    int32_t const left = cx - width / 2;
    int32_t const right = left + width;
    std::size_t const set_count = sets.sets().size();
    auto const& active_name = sets.active_set().name;

    pen.centred("-= Key Mapping =-", cx, 3, COLOUR_TITLE);
    pen.rule(left, h + 3, width);
    // The list starts just under the rule; below it, 3 * h + 4 is kept free for the notice, the
    // two hints and the panel's edge.
    int32_t const top = h + 6;
    // A screen too short for the whole window shows fewer rows; the notice, the hints and the panel's edge stay on
    // it.
    auto const window
        = list_window(m_scroll, m_cursor, m_rows.size(), lines_that_fit(pen, top, 3 * h + 4), KEYMAP_WINDOW_ROWS);
    // The window is written back while drawing so that move_cursor and the next draw work with the
    // rows the screen actually holds.
    m_window = window.count;
    m_scroll = window.first;
    draw_scroll_marks(pen, window, m_rows.size(), top);
    // While the list scrolls, the first line is kept for the "^ more ^" mark, so the rows start
    // one line lower.
    int32_t y = top + (window.scrolls ? h : 0);
    std::size_t const end = window.first + window.count;
    for (std::size_t i = window.first; i < end; ++i, y += h) {
        auto const& row = m_rows[i];
        bool const on_cursor = i == m_cursor;
        game_view::TextColour const label_colour = on_cursor ? COLOUR_SELECTED : COLOUR_ROW;
        // Headings are drawn but cannot be selected; blank rows draw nothing.
        if (row.kind == Kind::Heading) {
            pen.left(row.heading, left + 2, y, COLOUR_SECONDARY);
            continue;
        }
        if (!row.selectable())
            continue;
        if (on_cursor)
            pen.left(">", left + 2, y, COLOUR_SELECTED);
        switch (row.kind) {
        case Kind::Binding: {
            pen.left(action_label(row.action), left + w + 2, y, label_colour);
            std::string value = fit_text(binding_text(keys, row.action), 24);
            game_view::TextColour colour = label_colour;
            // A capture state overrides the binding text on its own row: the combo being held, the
            // clashing combo in the refusal colour, or the refused key's short name.
            if (auto const* c = std::get_if<capture::Capturing>(&m_capture); c && c->action == row.action) {
                value = c->main ? input::key_label(*c->main, c->modifiers) : "press keys...";
                colour = COLOUR_SELECTED;
            } else if (auto const* f = std::get_if<capture::Confirm>(&m_capture); f && f->action == row.action) {
                value = input::key_label(f->key, f->modifiers);
                colour = COLOUR_REFUSAL;
            } else if (auto const* r = std::get_if<capture::Refused>(&m_capture); r && r->action == row.action) {
                value = std::string(input::key_short_name(r->key));
                colour = COLOUR_REFUSAL;
            }
            pen.right(value, right - 3, y, colour);
            break;
        }
        case Kind::KeySet: {
            pen.left("Key set", left + w + 2, y, label_colour);
            // While a rename is being typed, the typed name with a "_" cursor replaces the set's
            // name on this row.
            if (m_name && m_rename)
                pen.right(*m_name + "_", right - 3, y, COLOUR_SELECTED);
            else if (set_count == 1)
                pen.right(active_name, right - 3, y, on_cursor ? COLOUR_SELECTED : COLOUR_TITLE);
            else
                pen.right(fmt::format("< {} >  {} of {}", active_name, sets.active_index() + 1, set_count), right - 3,
                    y, on_cursor ? COLOUR_SELECTED : COLOUR_TITLE);
            break;
        }
        default: {
            std::string label;
            bool addition = false;
            if (row.kind == Kind::NewSet) {
                if (m_name && !m_rename) {
                    label = fmt::format("New set name: {}_", *m_name);
                } else {
                    label = fmt::format("New set (copy of {})", active_name);
                    // `addition` marks a note that the action will be refused, and the label is
                    // drawn in the unavailable colour.
                    if (set_count >= keybind_sets::MAX_KEYBIND_SETS) {
                        label += fmt::format(" ({} is the most)", keybind_sets::MAX_KEYBIND_SETS);
                        addition = true;
                    }
                }
            } else if (row.kind == Kind::RenameSet) {
                label = "Rename this set";
            } else if (row.kind == Kind::DeleteSet) {
                label = "Delete this set";
                if (set_count == 1) {
                    label += " (your only one)";
                    addition = true;
                }
            } else {
                label = "Reset this set to defaults";
            }
            pen.left(fit_text(label, 40), left + w + 2, y, addition ? COLOUR_UNAVAILABLE : label_colour);
            break;
        }
        }
    }
    // Skips the line that holds the "v more v" mark.
    if (window.scrolls)
        y += h;
    // The notice goes at y + 2 and the hints at y + 2 + h and y + 2 + 2h, inside the 3 * h + 4
    // kept free below the list.
    if (m_notice)
        pen.centred(fit_text(m_notice->text, 44), cx, y + 2, m_notice->colour);
    std::string first;
    std::string second;
    if (m_name) {
        first = fmt::format("Type a name, up to {} letters", keybind_sets::MAX_SET_NAME_CHARACTERS);
        second = "Enter save   Esc cancel";
    } else if (auto const* capturing = std::get_if<capture::Capturing>(&m_capture)) {
        // The captured key is added: the action's keys so far stay bound, and the hint names them.
        first = "Press a key combo, release to add it";
        auto const kept = keys.bindings_for_action(capturing->action);
        second = kept.empty()
            ? std::string("Esc cancel")
            : fmt::format("Keeps {}   Esc cancel", fit_text(binding_text(keys, capturing->action), 25));
    } else if (auto const* confirm = std::get_if<capture::Confirm>(&m_capture)) {
        first = fit_text(fmt::format("Also bound to {}", others_text(confirm->others)), 44);
        second = "Enter add it anyway   Esc cancel";
    } else if (auto const* refused = std::get_if<capture::Refused>(&m_capture)) {
        first = fmt::format("{} can't be bound", input::key_short_name(refused->key));
        second = "Press any key";
    } else if (m_rows[m_cursor].kind == Kind::KeySet) {
        first = "Left/Right switch set";
        second = "Esc back";
    } else {
        // Both keys that remove an action's keys are named: the second line has the room the first lacks.
        first = "Up/Dn select   Enter add key";
        second = "Del/Bksp unbind   Esc back";
    }
    pen.centred(first, cx, y + 2 + h, COLOUR_SELECTED);
    pen.centred(second, cx, y + 2 + 2 * h, COLOUR_SELECTED);
    // The panel is sized last, once the final y is known, with 2 units of margin around the rule's
    // width.
    pen.panel(left - 2, 2, right + 2, y + 2 + 3 * h);
}

}
