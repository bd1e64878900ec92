// lvz objects at run time. Every list operation the zone can trigger is bounded by the number of objects with the
// named id: objects know their place in the visible and mode lists, and an index sorted by id finds them, so a
// packet of toggles costs its records times the matches, never a walk of every object per record.
#include "lvz/lvz_objects.h"

#include "lvz/lvz_log_targets.h"

#include <algorithm>

namespace quellix::lvz {

namespace {

base::SharedVector<uint32_t>& visible_list(LvzState& state, LvzObject const& object)
{
    return object.is_map_object() ? state.visible_map : state.visible_screen;
}

// The list of a display mode: none for Visible; modes past 5 join the FirstRebuild list.
base::SharedVector<uint32_t>* mode_list(LvzState& state, LvzDisplayMode mode)
{
    auto index = static_cast<uint8_t>(mode);
    if (mode == LvzDisplayMode::Visible)
        return nullptr;
    if (index >= LVZ_MODE_COUNT)
        index = static_cast<uint8_t>(LvzDisplayMode::FirstRebuild);
    return &state.mode_lists[index];
}

// Appends object `index` to `list`, noting its place in `slot` (a member of the object, found again through
// `slot_of` when another entry moves).
template <typename SlotOf>
void list_append(LvzState& state, base::SharedVector<uint32_t>& list, uint32_t index, SlotOf slot_of)
{
    // The slot is written before the push, so it equals the new entry's position: appending to a
    // list of 3 entries records slot 3.
    slot_of(state.objects.mut(index)) = static_cast<uint32_t>(list.size());
    list.push_back(index);
}

// Takes object `index` out of `list`, the last entry taking its place.
template <typename SlotOf>
void list_remove(LvzState& state, base::SharedVector<uint32_t>& list, uint32_t index, SlotOf slot_of)
{
    uint32_t const slot = slot_of(state.objects[index]);
    // A slot out of range, or one that holds another entry (LVZ_NOWHERE or a place left over from
    // an earlier removal), means the object is not in this list, so removing it twice does
    // nothing.
    if (slot >= list.size() || list[slot] != index)
        return;
    // Swap-remove: list [4, 7, 9] losing 4 at slot 0 becomes [9, 7], and object 9 now records slot
    // 0.
    uint32_t const moved = list.back();
    list.mut(slot) = moved;
    slot_of(state.objects.mut(moved)) = slot;
    list.pop_back();
    // Written after the moved entry's slot, so when the removed object was itself the last entry,
    // its slot ends as LVZ_NOWHERE and not as its old place.
    slot_of(state.objects.mut(index)) = LVZ_NOWHERE;
}

// An object's place in its visible list, and in its mode list.
struct VisibleSlot {
    // The mutable overload lets list_append and list_remove write the place; the const one reads
    // it from a const object.
    uint32_t& operator()(LvzObject& object) const { return object.visible_at; }
    uint32_t operator()(LvzObject const& object) const { return object.visible_at; }
};
struct ModeSlot {
    uint32_t& operator()(LvzObject& object) const { return object.mode_at; }
    uint32_t operator()(LvzObject const& object) const { return object.mode_at; }
};

// Visibility is not a flag. It holds only when the object's recorded place is in range and its
// list holds this index there, so places left over from a removal read as hidden.
bool is_visible(LvzState const& state, uint32_t index)
{
    auto const& object = state.objects[index];
    auto const& list = object.is_map_object() ? state.visible_map : state.visible_screen;
    return object.visible_at < list.size() && list[object.visible_at] == index;
}

// The timers of the visible objects; built from the visible lists when the state is a copy without them.
LvzTimers& timers_of(LvzState& state)
{
    // Entries are keyed by (end tick, object index), the same key hide_object and show_object
    // erase and insert; only objects with a nonzero lifetime get one.
    if (auto* kept = state.timers.get())
        return *kept;
    LvzTimers built;
    for (auto const* list : { &state.visible_map, &state.visible_screen }) {
        for (uint32_t const index : *list) {
            auto const& object = state.objects[index];
            if (object.lifetime != 0)
                built.emplace(object.start_tick + object.lifetime, index);
        }
    }
    return state.timers.emplace(std::move(built));
}

void hide_object(LvzState& state, uint32_t index)
{
    if (!is_visible(state, index))
        return;
    // The timer key is recomputed from start_tick and lifetime, so these must stay unchanged while
    // the object is visible for the erase to find its entry.
    auto const& object = state.objects[index];
    if (object.lifetime != 0)
        timers_of(state).erase({ object.start_tick + object.lifetime, index });
    list_remove(state, visible_list(state, object), index, VisibleSlot {});
}

void show_object(LvzState& state, uint32_t index)
{
    // Hiding first means that showing an object already visible restarts its timer, instead of
    // adding a second list entry or timer.
    hide_object(state, index);
    auto& object = state.objects.mut(index);
    // Each showing starts a fresh lifetime from display_time: with display_time 30 at clock 100,
    // the timer falls due at 130.
    object.lifetime = object.display_time;
    object.start_tick = state.clock;
    if (object.lifetime != 0)
        timers_of(state).emplace(object.start_tick + object.lifetime, index);
    list_append(state, visible_list(state, object), index, VisibleSlot {});
}

// The objects with `id`, through the index sorted by id.
std::span<std::pair<uint16_t, uint32_t> const> objects_with_id(LvzState const& state, uint16_t id)
{
    // by_id is sorted by (id, index), so equal_range on the id alone yields the contiguous run of
    // matches in index order; the probe's 0 plays no part in the comparison.
    auto const& by_id = *state.by_id;
    auto const range = std::equal_range(by_id.begin(), by_id.end(), std::pair<uint16_t, uint32_t> { id, 0 },
        [](auto const& a, auto const& b) { return a.first < b.first; });
    return { range.first, range.second };
}

void set_image(LvzState const& state, LvzObject& object, uint8_t image)
{
    auto const& archive = *state.archives[object.archive];
    // An index past the object's archive images keeps the object's current image and only warns.
    if (image >= archive.images.size()) {
        LVZ_LOG.warn("Invalid LvzContainer image index");
        return;
    }
    auto const& definition = archive.images[image];
    object.image_name = definition.file_name;
    object.frames_across = definition.frames_across;
    object.frames_down = definition.frames_down;
    object.animation_time = definition.animation_time;
}

void apply_toggle(LvzState& state, uint16_t id, bool hide)
{
    // Every object sharing the id is affected; an id with no objects does nothing.
    for (auto const& [object_id, index] : objects_with_id(state, id)) {
        if (hide)
            hide_object(state, index);
        else
            show_object(state, index);
    }
}

void apply_modify(LvzState& state, uint8_t change_mask, ObjectDefinition const& definition)
{
    auto const matches = objects_with_id(state, definition.id);
    if (matches.empty()) {
        // A miss is only worth a warning when objects exist; with none loaded, every id misses.
        if (!state.objects.empty())
            LVZ_LOG.warn("LvzModifyMessage received with unknown object id {}", definition.id);
        return;
    }
    for (auto const& [object_id, index] : matches) {
        // The old mode list is found through the object's current display_mode, so the move
        // between lists has to come before display_mode is overwritten below. A mode change only
        // moves the object between mode lists; it neither shows nor hides it.
        if ((change_mask & LVZ_CHANGE_MODE) != 0) {
            if (auto* old_list = mode_list(state, state.objects[index].display_mode))
                list_remove(state, *old_list, index, ModeSlot {});
            if (auto* new_list = mode_list(state, definition.display_mode))
                list_append(state, *new_list, index, ModeSlot {});
        }
        auto& object = state.objects.mut(index);
        if ((change_mask & LVZ_CHANGE_MODE) != 0)
            object.display_mode = definition.display_mode;
        if ((change_mask & LVZ_CHANGE_LAYER) != 0)
            object.draw_level = definition.layer;
        if ((change_mask & LVZ_CHANGE_POSITION) != 0) {
            object.x = definition.x;
            object.y = definition.y;
            // A screen object never becomes a map object, nor the reverse: the visible list it is in stays right.
            if (!object.is_map_object() && definition.horizontal_anchor != MAP_OBJECT_ANCHOR) {
                object.horizontal_anchor = definition.horizontal_anchor;
                object.vertical_anchor = definition.vertical_anchor;
            }
        }
        // The stored tenths are multiplied by ten, so 25 becomes 250. Only later showings use it,
        // since a visible object's lifetime and timer are left as they were.
        if ((change_mask & LVZ_CHANGE_TIME) != 0)
            object.display_time = static_cast<uint32_t>(definition.display_time) * 10;
        if ((change_mask & LVZ_CHANGE_IMAGE) != 0)
            set_image(state, object, definition.image);
    }
}

bool queue_update(LvzState& state, LvzUpdate update)
{
    // Updates are queued only while loaded is false; once the queue is full, later ones are
    // dropped and the caller sees false.
    if (state.pending.size() >= MAX_PENDING_LVZ_UPDATES) {
        LVZ_LOG.warn("Pending lvz update buffer full; dropping update.");
        return false;
    }
    state.pending.push_back(update);
    return true;
}

}

LvzObjectCost lvz_object_cost(LvzContainer const& archive)
{
    // Per kept object: the object itself, its pair in the id index and one uint32 place in a
    // visible or mode list, plus its image name, since each object holds its own copy.
    constexpr std::size_t PER_OBJECT = sizeof(LvzObject) + sizeof(std::pair<uint16_t, uint32_t>) + sizeof(uint32_t);
    LvzObjectCost cost;
    for (auto const& definition : archive.objects) {
        // Skips the same definitions rebuild_lvz_objects skips, so the count matches the objects a
        // rebuild builds from this archive.
        if (definition.image >= archive.images.size())
            continue;
        ++cost.objects;
        cost.bytes += PER_OBJECT + archive.images[definition.image].file_name.size();
    }
    return cost;
}

void rebuild_lvz_objects(LvzState& state, bool show_first_time)
{
    state.objects.clear();
    state.visible_map.clear();
    state.visible_screen.clear();
    for (auto& list : state.mode_lists)
        list.clear();
    // A fresh timer set, which the Visible objects below insert into directly.
    state.timers.emplace({});
    LvzIdIndex by_id;

    for (std::size_t a = 0; a < state.archives.size(); ++a) {
        auto const& archive = *state.archives[a];
        for (auto const& definition : archive.objects) {
            if (definition.image >= archive.images.size()) {
                LVZ_LOG.warn("Invalid LvzContainer image index");
                continue;
            }
            auto const& image = archive.images[definition.image];
            LvzObject object;
            object.image_name = image.file_name;
            object.display_time = static_cast<uint32_t>(definition.display_time) * 10;
            object.lifetime = object.display_time;
            object.start_tick = state.clock;
            object.horizontal_anchor = definition.is_map_object ? MAP_OBJECT_ANCHOR : definition.horizontal_anchor;
            object.vertical_anchor = definition.is_map_object ? MAP_OBJECT_ANCHOR : definition.vertical_anchor;
            object.id = definition.id;
            object.x = definition.x;
            object.y = definition.y;
            object.frames_across = image.frames_across;
            object.frames_down = image.frames_down;
            object.animation_time = image.animation_time;
            object.archive = static_cast<uint16_t>(a);
            object.display_mode = definition.display_mode;
            object.draw_level = definition.layer;
            // An object's index is its place in state.objects, the value that every list, timer
            // and id entry refers to.
            auto const index = static_cast<uint32_t>(state.objects.size());
            bool const timed = object.lifetime != 0;
            uint32_t const ends = object.start_tick + object.lifetime;
            state.objects.push_back(std::move(object));
            by_id.emplace_back(definition.id, index);
            // An object with a display mode waits hidden in its mode list; only Visible objects
            // are shown here, with their timer.
            if (auto* list = mode_list(state, definition.display_mode)) {
                list_append(state, *list, index, ModeSlot {});
            } else {
                list_append(state, visible_list(state, state.objects.back()), index, VisibleSlot {});
                if (timed)
                    state.timers.get()->emplace(ends, index);
            }
        }
    }
    // Sorting once after all archives lets objects_with_id use a binary search.
    std::sort(by_id.begin(), by_id.end());
    state.by_id = std::make_shared<LvzIdIndex const>(std::move(by_id));

    // FirstRebuild objects are shown only when asked and EveryRebuild ones at every rebuild; both
    // go through show_object, so their lifetimes start at the current clock.
    if (show_first_time)
        lvz_objects_by_mode(state, LvzDisplayMode::FirstRebuild);
    lvz_objects_by_mode(state, LvzDisplayMode::EveryRebuild);
    state.loaded = true;
    ++state.generation;

    // Updates that arrived before loading are replayed in arrival order against the new objects.
    // The queue is emptied first, and loaded is already true, so nothing replayed is queued again.
    auto const pending = std::exchange(state.pending, {});
    for (auto const& update : pending) {
        if (update.kind == LvzUpdate::Kind::Toggle)
            apply_toggle(state, update.id, update.hide);
        else
            apply_modify(state, update.change_mask, update.definition);
    }
}

void lvz_objects_by_mode(LvzState& state, LvzDisplayMode mode)
{
    auto const list_index = static_cast<uint8_t>(mode);
    // Unlike mode_list, a mode past the last list shows nothing here.
    if (mode == LvzDisplayMode::Visible || list_index >= LVZ_MODE_COUNT)
        return;
    auto const list = state.mode_lists[list_index];
    for (uint32_t index : list)
        show_object(state, index);
}

void queue_lvz_toggle(LvzState& state, std::span<uint16_t const> toggles)
{
    for (uint16_t toggle : toggles) {
        // The LVZ_TOGGLE_HIDE bit selects hide; the remaining bits are the object id.
        auto const id = static_cast<uint16_t>(toggle & ~LVZ_TOGGLE_HIDE);
        bool const hide = (toggle & LVZ_TOGGLE_HIDE) != 0;
        // Until a rebuild has set loaded, the toggle waits in the pending queue, and
        // rebuild_lvz_objects applies it.
        if (!state.loaded)
            queue_update(state, { LvzUpdate::Kind::Toggle, id, hide, 0, {} });
        else
            apply_toggle(state, id, hide);
    }
}

void queue_lvz_modify(LvzState& state, std::span<LvzModifyRecord const> records)
{
    for (auto const& record : records) {
        // Like toggles, modifications wait in the queue until a rebuild has set loaded.
        if (!state.loaded)
            queue_update(
                state, { LvzUpdate::Kind::Modify, record.definition.id, false, record.change_mask, record.definition });
        else
            apply_modify(state, record.change_mask, record.definition);
    }
}

void tick_lvz_timers(LvzState& state)
{
    // The clock moves first, so a timer ending at the new tick is due now.
    ++state.clock;
    auto& timers = timers_of(state);
    // Only entries ending exactly at this tick are taken; lower_bound on (clock, 0) lands on the
    // first of them, if there is one.
    auto due = timers.lower_bound({ state.clock, 0 });
    if (due == timers.end() || due->first != state.clock)
        return;
    // The places of the objects whose time is up, per visible list.
    std::set<uint32_t> places[2];
    while (due != timers.end() && due->first == state.clock) {
        // A timer whose object is no longer visible is just dropped.
        if (is_visible(state, due->second)) {
            auto const& object = state.objects[due->second];
            places[object.is_map_object() ? 0 : 1].insert(object.visible_at);
        }
        due = timers.erase(due);
    }
    // A walk from the front takes each out where it stands, and the last entry, moved into its place, is looked at
    // next: taking the lowest place first, and following an entry that is due when it moves, keeps that order.
    for (int which = 0; which < 2; ++which) {
        auto& list = which == 0 ? state.visible_map : state.visible_screen;
        auto& due_places = places[which];
        while (!due_places.empty()) {
            // Example: list [a, b, c, d] with places 1 and 3 due. Place 1 is taken and, since the
            // last place 3 is also due, place 1 is marked again for d. b goes and d moves in,
            // giving [a, d, c]. Place 1 is taken again, d goes and c moves in, giving [a, c].
            uint32_t const place = *due_places.begin();
            due_places.erase(due_places.begin());
            auto const last = static_cast<uint32_t>(list.size() - 1);
            if (place != last && due_places.erase(last) != 0)
                due_places.insert(place);
            // list_remove reads the place back from the object's visible_at, which is where each
            // collected place came from.
            list_remove(state, list, list[place], VisibleSlot {});
        }
    }
}

void clear_lvz(LvzState& state)
{
    state.archives.clear();
    state.objects.clear();
    state.visible_map.clear();
    state.visible_screen.clear();
    for (auto& list : state.mode_lists)
        list.clear();
    // An empty index rather than none, so objects_with_id can still dereference by_id after a
    // clear.
    state.by_id = std::make_shared<LvzIdIndex const>();
    state.pending.clear();
    state.timers.emplace({});
    ++state.generation;
}

uint32_t lvz_object_frame(LvzObject const& object, uint32_t clock)
{
    uint32_t const across = std::max<uint32_t>(object.frames_across, 1);
    uint32_t const down = std::max<uint32_t>(object.frames_down, 1);
    uint32_t const time = object.animation_time;
    // No frames down or no animation time means frame 0; a frames_across of 0 counts as one
    // column.
    if (object.frames_down == 0 || time == 0)
        return 0;
    uint32_t const cells = across * down;
    // Example: 4 across, 2 down and time 80 give 8 cells of 10 ticks each, and 35 ticks after
    // start_tick the frame is 3. A time shorter than the cell count still advances one frame per
    // tick.
    uint32_t const per_frame = std::max<uint32_t>(time / cells, 1);
    return ((clock - object.start_tick) / per_frame) % cells;
}

void lvz_draw_list(LvzState const& state, std::vector<LvzDrawItem>& items)
{
    items.clear();
    items.reserve(state.visible_map.size() + state.visible_screen.size());
    auto add = [&](uint32_t index) {
        auto const& object = state.objects[index];
        uint32_t const frame = lvz_object_frame(object, state.clock);
        uint16_t const columns = std::max<uint16_t>(object.frames_across, 1);
        uint16_t const rows = std::max<uint16_t>(object.frames_down, 1);
        // The frame is split row by row over the columns: frame 5 with 4 columns is column 1, row
        // 1.
        items.push_back({ index, object.archive, object.image_name, static_cast<uint16_t>(frame % columns),
            static_cast<uint16_t>(frame / columns), columns, rows, object.x, object.y, object.horizontal_anchor,
            object.vertical_anchor, object.draw_level, object.is_map_object() });
    };
    // Map objects come before screen objects in the items, and only screen objects are taken from
    // the screen list.
    for (uint32_t index : state.visible_map)
        add(index);
    for (uint32_t index : state.visible_screen)
        if (!state.objects[index].is_map_object())
            add(index);
}

}
