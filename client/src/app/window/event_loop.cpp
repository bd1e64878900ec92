// The loop-independent parts of the event-loop shape.
#include "window/event_loop.h"

#include "base/arith.h"

namespace quellix::app {

// Saturating arithmetic keeps extreme sizes from overflowing. A window wider than the monitor gets
// a negative offset: a monitor at x 0, 1920 wide, with a window 2000 wide gives x = -40.
std::pair<int32_t, int32_t> centred_position(MonitorArea const& monitor, uint32_t width, uint32_t height)
{
    auto const free_width = base::sat_sub<int32_t>(monitor.width, base::sat_cast<int32_t>(width));
    auto const free_height = base::sat_sub<int32_t>(monitor.height, base::sat_cast<int32_t>(height));
    return { base::sat_add<int32_t>(monitor.x, free_width / 2), base::sat_add<int32_t>(monitor.y, free_height / 2) };
}

}
