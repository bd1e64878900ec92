// The World's lvz objects as the view's draw objects.
#include "game_view/lvz_world.h"

namespace quellix::game_view {

// Each call rebuilds all three lists in place. Their capacity is kept, so a frame with no more
// objects than the last allocates nothing.
LvzView lvz_view_of(lvz::LvzState const& state, LvzFrameLists& lists)
{
    // The model writes its visible items into `lists.items`, and every later step reads them from
    // there.
    lvz::lvz_draw_list(state, lists.items);
    lists.map_objects.clear();
    lists.screen_objects.clear();
    for (auto const& item : lists.items) {
        LvzDrawObject object;
        object.image_name = item.image_name;
        object.archive = item.archive;
        object.x = item.x;
        object.y = item.y;
        object.horizontal_anchor = item.horizontal_anchor;
        object.vertical_anchor = item.vertical_anchor;
        object.frames_across = item.columns;
        object.frames_down = item.rows;
        object.layer = item.draw_level;
        // The model's frame is stored in row-major order. Row 2, column 1 of a 4-column grid gives
        // 2 × 4 + 1 = 9. Because `frame` is set, lvz_frame returns it modulo the cell count
        // instead of animating by the clock.
        object.frame = static_cast<uint32_t>(item.row) * item.columns + item.column;
        (item.map_object ? lists.map_objects : lists.screen_objects).push_back(object);
    }
    // The spans borrow the two vectors, so they are valid only until the next call clears them.
    return LvzView { state.clock, lists.map_objects, lists.screen_objects };
}

}
