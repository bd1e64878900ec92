/*
 * Tests KeybindSets, the player's list of up to eight named binding sets with one of them active.
 * The live KeyMap holds the active set's working bindings. Switching, deleting and creating all
 * first save the map into the active set, where they save it at all, and then load the newly
 * active set back into the map. Names are trimmed, cut to twenty characters and compared with
 * ASCII case folding, and refusals come back as KeybindSetError values with fixed message texts.
 */
#include "keybind_sets/keybind_sets.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::keybind_sets {
namespace {

using input::InputAction;
using input::Keybind;
using input::KeybindSet;
using input::KeyCode;
using Kind = KeybindSetError::Kind;

// A one-entry binding list on unmodified KeyQ, so sets built from different actions always compare
// unequal.
std::vector<Keybind> bindings_of(InputAction action) { return { { action, KeyCode::KeyQ, 0 } }; }

// Gives the i-th name the binding for the i-th action in number order, so every set's bindings
// differ. It cannot take more names than there are actions.
std::vector<KeybindSet> named_sets(std::initializer_list<char const*> names)
{
    std::vector<KeybindSet> sets;
    std::size_t index = 0;
    for (auto const* name : names)
        sets.push_back({ name, bindings_of(*input::action_from_name(input::action_names()[index++])) });
    return sets;
}

// Binds in list order, so all_bindings on the result returns the same single-key lists the helpers
// build.
input::KeyMap map_of(std::vector<Keybind> const& bindings)
{
    input::KeyMap map;
    for (auto const& b : bindings)
        map.bind_key(b.key, b.modifiers, b.action);
    return map;
}

// from_config trusts the current bindings over the stored ones for the active set. With nothing
// stored it makes one "Default" set holding them, and an active index that does not fit falls back
// to 0.
TEST(KeybindSets, FromConfigKeepsEightSetsAndTrustsTheCurrentBindings)
{
    auto const current = bindings_of(InputAction::Thor);
    auto const none = KeybindSets::from_config({}, 3, current);
    ASSERT_EQ(none.sets().size(), 1u);
    EXPECT_EQ(none.sets()[0].name, "Default");
    EXPECT_EQ(none.sets()[0].keybinds, current);
    EXPECT_EQ(none.active_index(), 0u);

    auto const ten = named_sets({ "a", "b", "c", "d", "e", "f", "g", "h", "i", "j" });
    // Ten stored sets are cut to the first eight. Index 9 is out of range, so set 0 becomes active
    // and takes the current bindings, while set 1 keeps its stored ones.
    auto const kept = KeybindSets::from_config(ten, 9, current);
    ASSERT_EQ(kept.sets().size(), 8u);
    EXPECT_EQ(kept.sets()[7].name, "h");
    EXPECT_EQ(kept.active_index(), 0u);
    EXPECT_EQ(kept.sets()[0].keybinds, current);
    EXPECT_EQ(kept.sets()[1].keybinds, ten[1].keybinds);

    // Stored names are loaded as written, spaces and all. Only typed names are trimmed, so "
    // spaced  " and "Spaced" can both exist here.
    auto const second = KeybindSets::from_config(named_sets({ "  spaced  ", "Spaced" }), 1, current);
    EXPECT_EQ(second.active_index(), 1u);
    EXPECT_EQ(second.sets()[0].name, "  spaced  ");
    EXPECT_EQ(second.sets()[1].keybinds, current);
}

// validate_set_name trims first, then cuts to twenty characters, so a cut can leave a trailing
// space, as with "abcdefghijklmnopqrs ". A name that trims to nothing is Empty. A clash is a
// Duplicate error carrying the stored name, not the typed one.
TEST(KeybindSets, NamesAreTrimmedCutAndComparedWithoutAsciiCase)
{
    auto const sets = KeybindSets::from_config(named_sets({ "Alpha", "\xc3\x89t\xc3\xa9" }), 0, {});
    struct Case {
        char const* typed;
        std::optional<std::size_t> leave_out;
        std::optional<std::string> name;
        std::optional<KeybindSetError> error;
    };
    // leave_out is the index whose own name does not count as a clash. "alpha" is allowed against
    // set 0, Alpha itself, but not against set 1.
    Case const cases[] = {
        { "  word  ", {}, "word", {} },
        { "abcdefghijklmnopqrstuvwxy", {}, "abcdefghijklmnopqrst", {} },
        { "abcdefghijklmnopqrs uvw", {}, "abcdefghijklmnopqrs ", {} },
        { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
          "\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
            {},
            "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
            "\xc3"
            "\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
            {} },
        { "   ", {}, {}, KeybindSetError { Kind::Empty } },
        { "", {}, {}, KeybindSetError { Kind::Empty } },
        { "ALPHA", {}, {}, KeybindSetError { Kind::Duplicate, "Alpha" } },
        { " alpha ", {}, {}, KeybindSetError { Kind::Duplicate, "Alpha" } },
        { "alpha", 0, "alpha", {} },
        { "alpha", 1, {}, KeybindSetError { Kind::Duplicate, "Alpha" } },
        // Only ASCII letters fold: an accented capital and its small letter are different names.
        { "\xc3\x89T\xc3\x89", {}, "\xc3\x89T\xc3\x89", {} },
        { "\xc3\x89T\xc3\xa9", {}, {}, KeybindSetError { Kind::Duplicate, "\xc3\x89t\xc3\xa9" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.typed);
        // On success the value is the cleaned-up name to store.
        auto const result = sets.validate_set_name(c.typed, c.leave_out);
        if (c.name) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, *c.name);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        }
    }
}

// The TooMany text hard-codes the same limit of eight sets that from_config keeps.
TEST(KeybindSets, ErrorTexts)
{
    EXPECT_EQ(keybind_set_error_message({ Kind::Empty }), "Type a name for the set");
    EXPECT_EQ(keybind_set_error_message({ Kind::Duplicate, "Alpha" }), "You already have a set called Alpha");
    EXPECT_EQ(keybind_set_error_message({ Kind::TooMany }), "8 sets is the most you can keep");
    EXPECT_EQ(keybind_set_error_message({ Kind::OnlySet }), "This is your only set, so it stays");
}

// Creating a set first stores the edited map into the active set, then appends a copy under the
// trimmed name and makes the copy active. So both sets hold the Mine binding afterwards.
TEST(KeybindSets, CreateSavesTheEditedSetAndActivatesACopy)
{
    auto sets = KeybindSets::from_config(named_sets({ "Alpha" }), 0, bindings_of(InputAction::Bomb));
    auto const edited = map_of(bindings_of(InputAction::Mine));
    ASSERT_TRUE(sets.create_keybind_set("  Beta ", edited).has_value());
    ASSERT_EQ(sets.sets().size(), 2u);
    EXPECT_EQ(sets.active_index(), 1u);
    EXPECT_EQ(sets.sets()[0].keybinds, bindings_of(InputAction::Mine));
    EXPECT_EQ(sets.sets()[1].name, "Beta");
    EXPECT_EQ(sets.sets()[1].keybinds, bindings_of(InputAction::Mine));

    // A refused create adds no set, and the error message shows the existing name's spelling,
    // "Beta".
    auto const refused = sets.create_keybind_set("beta", edited);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(keybind_set_error_message(refused.error()), "You already have a set called Beta");
    EXPECT_EQ(sets.sets().size(), 2u);
}

// With eight sets already kept, the limit is checked before the name, so even an empty name gets
// TooMany and not Empty. Neither the list nor the active index changes.
TEST(KeybindSets, ANinthSetIsRefusedBeforeItsNameIsLookedAt)
{
    auto sets = KeybindSets::from_config(named_sets({ "a", "b", "c", "d", "e", "f", "g", "h" }), 2, {});
    auto const before = sets.keybind_sets_snapshot({});
    auto const refused = sets.create_keybind_set("", {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::TooMany);
    EXPECT_EQ(sets.keybind_sets_snapshot({}).sets, before.sets);
    EXPECT_EQ(sets.active_index(), 2u);
}

// Renaming leaves out the active set's own name, so changing only its case to "alpha" is accepted.
// The bindings stay as they were, and a refused rename keeps the old name.
TEST(KeybindSets, RenameTouchesOnlyTheActiveName)
{
    auto sets = KeybindSets::from_config(named_sets({ "Alpha", "Beta" }), 0, bindings_of(InputAction::Bomb));
    ASSERT_TRUE(sets.rename_active_set("alpha").has_value());
    EXPECT_EQ(sets.sets()[0].name, "alpha");
    EXPECT_EQ(sets.sets()[0].keybinds, bindings_of(InputAction::Bomb));
    auto const refused = sets.rename_active_set("BETA");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (KeybindSetError { Kind::Duplicate, "Beta" }));
    EXPECT_EQ(sets.rename_active_set(" ").error().kind, Kind::Empty);
    EXPECT_EQ(sets.sets()[0].name, "alpha");
}

// Deleting the active set returns the removed set and moves to the set before it, or to the new
// first set when the first was deleted. Removing index 2 of three gives 1, index 1 gives 0, and
// index 0 stays 0. The map is reloaded from whichever set is now active.
TEST(KeybindSets, DeleteLoadsTheNewActiveSetIntoTheKeyMap)
{
    struct Case {
        char const* name;
        uint64_t active;
        std::size_t active_after;
        char const* removed;
    };
    Case const cases[] = {
        { "first of three", 0, 0, "a" },
        { "third of three", 2, 1, "c" },
        { "second of three", 1, 0, "b" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const stored = named_sets({ "a", "b", "c" });
        auto sets = KeybindSets::from_config(stored, c.active, stored[c.active].keybinds);
        auto map = map_of(stored[c.active].keybinds);
        auto const removed = sets.delete_active_set(map);
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(removed->name, c.removed);
        EXPECT_EQ(sets.sets().size(), 2u);
        EXPECT_EQ(sets.active_index(), c.active_after);
        EXPECT_EQ(map.all_bindings(), sets.active_set().keybinds);
    }
    {
        auto const stored = named_sets({ "a", "b", "c" });
        auto sets = KeybindSets::from_config(stored, 0, stored[0].keybinds);
        auto map = map_of(stored[0].keybinds);
        ASSERT_TRUE(sets.delete_active_set(map).has_value());
        EXPECT_EQ(sets.active_set().name, "b");
        EXPECT_EQ(map.all_bindings(), stored[1].keybinds);
    }

    // The last remaining set cannot be deleted. The OnlySet refusal leaves the key map as it was.
    auto only = KeybindSets::from_config({}, 0, bindings_of(InputAction::Bomb));
    auto map = map_of(bindings_of(InputAction::Bomb));
    auto const refused = only.delete_active_set(map);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(keybind_set_error_message(refused.error()), "This is your only set, so it stays");
    EXPECT_EQ(map.all_bindings(), bindings_of(InputAction::Bomb));
}

// Cycling stores the map's edits into the set being left, then loads the target set. The step
// wraps in both directions modulo the set count.
TEST(KeybindSets, CycleSavesTheEditsAndWrapsBothWays)
{
    auto const stored = named_sets({ "a", "b", "c" });
    auto sets = KeybindSets::from_config(stored, 0, stored[0].keybinds);
    auto map = map_of(stored[0].keybinds);
    map.bind_key(KeyCode::KeyW, 0, InputAction::Warp);
    auto const edited = map.all_bindings();

    // From index 0, a step of -1 wraps to 2 of three, and set 0 keeps the KeyW edit.
    sets.cycle_keybind_set(-1, map);
    EXPECT_EQ(sets.active_index(), 2u);
    EXPECT_EQ(sets.sets()[0].keybinds, edited);
    EXPECT_EQ(map.all_bindings(), stored[2].keybinds);

    sets.cycle_keybind_set(1, map);
    EXPECT_EQ(sets.active_index(), 0u);
    EXPECT_EQ(map.all_bindings(), edited);
    // From 0, +7 gives 7 mod 3 = 1. From 1, -5 gives -4, which wraps to 2.
    sets.cycle_keybind_set(7, map);
    EXPECT_EQ(sets.active_index(), 1u);
    sets.cycle_keybind_set(-5, map);
    EXPECT_EQ(sets.active_index(), 2u);

    // With a single set, cycling does nothing at all. The map's differing bindings are neither
    // saved into the set nor replaced.
    auto single = KeybindSets::from_config({}, 0, stored[0].keybinds);
    auto single_map = map_of(stored[1].keybinds);
    single.cycle_keybind_set(1, single_map);
    EXPECT_EQ(single.active_index(), 0u);
    EXPECT_EQ(single.sets()[0].keybinds, stored[0].keybinds);
    EXPECT_EQ(single_map.all_bindings(), stored[1].keybinds);
}

// A snapshot copies the stored sets but swaps in the map's bindings for the active one. It does
// not write them back, so the stored set 1 stays as loaded.
TEST(KeybindSets, SnapshotTakesTheActiveBindingsFromTheKeyMap)
{
    auto const stored = named_sets({ "a", "b" });
    auto const sets = KeybindSets::from_config(stored, 1, stored[1].keybinds);
    auto const map = map_of(bindings_of(InputAction::Portal));
    auto const snapshot = sets.keybind_sets_snapshot(map);
    EXPECT_EQ(snapshot.active, 1u);
    EXPECT_EQ(snapshot.sets[0], stored[0]);
    EXPECT_EQ(snapshot.sets[1].keybinds, bindings_of(InputAction::Portal));
    EXPECT_EQ(sets.sets()[1].keybinds, stored[1].keybinds);
}

// keybind_sets_equal compares names case-sensitively and bindings in order. Two lists holding the
// same entries in another order, a shorter list or a changed modifier value all count as
// different.
TEST(KeybindSetsEqual, NamesAndBindingOrderCount)
{
    auto const a = named_sets({ "Alpha", "Beta" });
    EXPECT_TRUE(input::keybind_sets_equal(a, a));
    auto renamed = a;
    renamed[0].name = "alpha";
    EXPECT_FALSE(input::keybind_sets_equal(a, renamed));
    auto reordered = a;
    reordered[0].keybinds = { { InputAction::Bomb, KeyCode::KeyQ, 0 }, { InputAction::Mine, KeyCode::KeyQ, 4 } };
    auto swapped = reordered;
    std::swap(swapped[0].keybinds[0], swapped[0].keybinds[1]);
    EXPECT_FALSE(input::keybind_sets_equal(reordered, swapped));
    EXPECT_FALSE(input::keybind_sets_equal(a, std::span(a).first(1)));
    auto modifiers = a;
    modifiers[1].keybinds[0].modifiers = 1;
    EXPECT_FALSE(input::keybind_sets_equal(a, modifiers));
}

}
}
