// Start-up work that needs no window, begun before the window is made so that it overlaps the creation of the
// event loop and of the window: the GPU drivers are loaded and the built-in font sheets decoded, each on a thread
// of its own.
#pragma once

#include "base/thread.h"
#include "render/text_renderer.h"

#include <memory>
#include <optional>

namespace quellix::app {

class StartupPrefetch {
public:
    /// Starts both threads; work whose thread cannot be started is done where it is needed instead.
    static std::shared_ptr<StartupPrefetch> start();
    /// Joins both threads.
    ~StartupPrefetch();
    StartupPrefetch(StartupPrefetch const&) = delete;
    StartupPrefetch& operator=(StartupPrefetch const&) = delete;

    /// The decoded font sheets, waiting for their thread; decoded on the spot when that thread gave none (it did
    /// not start, or they were taken already).
    render::FontSheetImages take_font_sheets();

private:
    StartupPrefetch() = default;

    base::Thread m_drivers;
    base::Thread m_fonts;
    /// Written by the fonts' thread, read once it has been joined.
    std::optional<render::FontSheetImages> m_font_sheets;
};

}
