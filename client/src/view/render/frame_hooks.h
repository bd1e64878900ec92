// What the frame code reports to the diagnostics built above it (frame statistics, frame trace, control trace).
// Every hook does nothing by default, so the renderer runs the same without them.
#pragma once

#include "render/present_log.h"

#include <cstdint>
#include <span>

namespace quellix::render {

class FrameHooks {
public:
    virtual ~FrameHooks() = default;
    /// One acquisition for the frame statistics: its end, the display target it implies, the period.
    virtual void record_acquire(double /*end_ms*/, double /*target_ms*/, double /*period_ms*/) { }
    /// Present events to write to the frame trace's presented-frames file.
    virtual void presented_rows(std::span<PresentEvent const> /*events*/) { }
    /// A frame was presented with this id: completes the frame's trace row.
    virtual void end_frame_trace(uint64_t /*frame_id*/) { }
    /// A frame that followed an early background pass: whether it reused that pass.
    virtual void dispatch_background(bool /*reused*/) { }
    /// An early background dispatch was cancelled; `early_record_held` tells whether a record was pending.
    virtual void dispatch_cancel(bool /*early_record_held*/) { }
};

}
