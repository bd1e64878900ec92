// The session's lvz objects as the game view draws them: the World's lvz model says which object shows which
// frame of which image where; this turns that list into the view's plain draw objects, in lists kept between
// frames so that a steady scene allocates nothing.
#pragma once

#include "game_view/lvz_view.h"
#include "lvz/lvz_objects.h"

#include <vector>

namespace quellix::game_view {

/// The storage a frame's lvz view is built in, kept by the view from frame to frame.
struct LvzFrameLists {
    std::vector<lvz::LvzDrawItem> items;
    std::vector<LvzDrawObject> map_objects;
    std::vector<LvzDrawObject> screen_objects;
};

/// The visible objects of `state`, map objects then screen objects in the model's order, each with the frame the
/// model chose. The view's names point into `state` and its spans into `lists`: both must outlive the drawing,
/// and the next call overwrites the lists.
LvzView lvz_view_of(lvz::LvzState const& state, LvzFrameLists& lists);

}
