// The lvz objects of a session at run time: the loaded archives, the objects built from them, which of them are
// visible and for how long, the zone's show, hide and change records (held back until the first archive is in),
// and the list of what the view draws this frame. Decoding the archives' images and drawing belong to the
// renderer; this model only says which object shows which image frame where.
//
// Ownership and threads: the state belongs to the session's World and changes on the simulation thread only;
// snapshots copy it, sharing the archives, which are read-only once loaded, and the objects and their lists,
// which are copied on write in nodes of 32: a snapshot costs a few reference counts however many objects the
// archives hold, and a change the nodes it touches. The display timers are kept by the time they run out, so a
// tick looks only at the objects whose time is up.
#pragma once

#include "base/shared_vector.h"
#include "base/uncopied.h"
#include "lvz/archive.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quellix::lvz {

/// Show and change records kept while no archive is loaded; one more is dropped with a warning.
inline constexpr std::size_t MAX_PENDING_LVZ_UPDATES = 8192;
/// The display modes, one list each (LvzDisplayMode, 0 to 5).
inline constexpr uint8_t LVZ_MODE_COUNT = 6;

// Change flags of a modify record.
inline constexpr uint8_t LVZ_CHANGE_POSITION = 0x01;
inline constexpr uint8_t LVZ_CHANGE_IMAGE = 0x02;
inline constexpr uint8_t LVZ_CHANGE_LAYER = 0x04;
inline constexpr uint8_t LVZ_CHANGE_TIME = 0x08;
inline constexpr uint8_t LVZ_CHANGE_MODE = 0x10;

/// The list place of an object that is in no list.
inline constexpr uint32_t LVZ_NOWHERE = 0xFFFF'FFFF;

/// A toggle record's hide bit; the other 15 bits are the object id.
inline constexpr uint16_t LVZ_TOGGLE_HIDE = 0x8000;

/// One object of one archive.
struct LvzObject {
    std::string image_name;
    /// Ticks; 0 shows the object until it is hidden.
    uint32_t display_time { 0 };
    /// The display time the object was last shown with: it leaves its visible list when the lvz clock reaches
    /// start_tick + lifetime; 0 keeps it until it is hidden.
    uint32_t lifetime { 0 };
    /// The lvz clock when the object was last shown.
    uint32_t start_tick { 0 };
    uint8_t horizontal_anchor { 0 };
    uint8_t vertical_anchor { 0 };
    uint16_t id { 0 };
    int16_t x { 0 };
    int16_t y { 0 };
    uint16_t frames_across { 0 };
    uint16_t frames_down { 0 };
    uint16_t animation_time { 0 };
    uint16_t archive { 0 };
    LvzDisplayMode display_mode { LvzDisplayMode::Visible };
    base::Layer draw_level { base::Layer::Bottom };
    /// Where the object stands in its visible list and in its mode list; LVZ_NOWHERE when in none.
    uint32_t visible_at { 0xFFFF'FFFF };
    uint32_t mode_at { 0xFFFF'FFFF };

    bool is_map_object() const { return horizontal_anchor == MAP_OBJECT_ANCHOR; }
    bool operator==(LvzObject const&) const = default;
};

/// A show, hide or change record waiting for the first archive.
struct LvzUpdate {
    enum class Kind : uint8_t { Toggle, Modify };
    Kind kind { Kind::Toggle };
    uint16_t id { 0 };
    bool hide { false };
    uint8_t change_mask { 0 };
    ObjectDefinition definition {};
    bool operator==(LvzUpdate const&) const = default;
};

/// A modify record as the zone sends it.
struct LvzModifyRecord {
    uint8_t change_mask { 0 };
    ObjectDefinition definition {};
};

/// (id, object index) of every object, sorted; built by a rebuild and never changed.
using LvzIdIndex = std::vector<std::pair<uint16_t, uint32_t>>;

/// The visible objects with a display time, by the lvz clock at which they leave: (clock, object index).
using LvzTimers = std::set<std::pair<uint32_t, uint32_t>>;

struct LvzState {
    std::vector<std::shared_ptr<LvzContainer const>> archives;
    base::SharedVector<LvzObject> objects;
    base::SharedVector<uint32_t> visible_map;
    base::SharedVector<uint32_t> visible_screen;
    /// Index 0 is unused: mode 0 objects go straight to a visible list.
    std::array<base::SharedVector<uint32_t>, LVZ_MODE_COUNT> mode_lists {};
    /// The zone's records find their objects through it. Never null.
    std::shared_ptr<LvzIdIndex const> by_id = std::make_shared<LvzIdIndex const>();
    base::SharedVector<LvzUpdate> pending;
    /// For the simulation alone: a snapshot leaves it out, and a copy that is written builds it again.
    base::Uncopied<LvzTimers> timers;
    /// Grows at every rebuild and every clear: the renderer resets its lvz textures when it changes.
    uint32_t generation { 0 };
    /// Advanced by 1 at every timer tick.
    uint32_t clock { 0 };
    /// Set by the first rebuild; until then updates are queued.
    bool loaded { false };
};

/// What rebuild_lvz_objects builds of one archive: its definitions whose image exists, and about the bytes they
/// hold in the state (each object with its image name, its place in the id index and in one list).
struct LvzObjectCost {
    std::size_t objects { 0 };
    std::size_t bytes { 0 };
};

LvzObjectCost lvz_object_cost(LvzContainer const& archive);

/// Builds the objects of every archive anew; `show_first_time` also shows the mode 1 objects. Pending updates
/// are applied afterwards and dropped.
void rebuild_lvz_objects(LvzState& state, bool show_first_time);
/// Shows every object of a display mode other than Visible (which does nothing).
void lvz_objects_by_mode(LvzState& state, LvzDisplayMode mode);
/// The zone's show and hide records (bit 15 hides); queued before the first rebuild.
void queue_lvz_toggle(LvzState& state, std::span<uint16_t const> toggles);
/// The zone's change records; queued before the first rebuild.
void queue_lvz_modify(LvzState& state, std::span<LvzModifyRecord const> records);
/// One client tick: the clock advances and the objects whose display time is up leave their visible lists, in
/// the order a walk of the lists from the front would take them out.
void tick_lvz_timers(LvzState& state);
/// Forgets archives, objects and pending updates (a new arena); `loaded` stays.
void clear_lvz(LvzState& state);

/// One object to draw this frame: the image of its archive, the frame's cell in the image's grid, and where.
struct LvzDrawItem {
    uint32_t object { 0 };
    uint16_t archive { 0 };
    std::string_view image_name;
    /// The cell of the image's grid: column, row, and the grid's size (each at least 1).
    uint16_t column { 0 };
    uint16_t row { 0 };
    uint16_t columns { 1 };
    uint16_t rows { 1 };
    /// A map object: pixels in the arena; a screen object: the offset from its anchors.
    int16_t x { 0 };
    int16_t y { 0 };
    uint8_t horizontal_anchor { 0 };
    uint8_t vertical_anchor { 0 };
    base::Layer draw_level { base::Layer::Bottom };
    bool map_object { false };
};

/// The frame an object shows at the state's clock.
uint32_t lvz_object_frame(LvzObject const& object, uint32_t clock);

/// The visible map objects, then the visible screen objects (map objects that reached that list are skipped), in
/// list order, written into `items` (emptied first, so that a caller drawing every frame reuses its storage). The
/// names point into `state`.
void lvz_draw_list(LvzState const& state, std::vector<LvzDrawItem>& items);

}
