// The threads of the start-up work that needs no window.
#include "vulkan_renderer/startup_prefetch.h"

#include "base/log.h"
#include "render/image_decode.h"
#include "render/vulkan/instance.h"

#include <utility>

namespace quellix::app {

// The constructor is private, hence new instead of make_shared. A thread that cannot be spawned is
// only logged; its work is then done later, where it is needed.
std::shared_ptr<StartupPrefetch> StartupPrefetch::start()
{
    std::shared_ptr<StartupPrefetch> prefetch(new StartupPrefetch());
    if (auto drivers = base::Thread::spawn("gpu-driver-load", [] { render::vulkan::load_drivers(); }))
        prefetch->m_drivers = std::move(*drivers);
    else
        base::QUELLIX_LOG.warn("the GPU drivers are not loaded ahead: {}", base::to_string(drivers.error()));
    auto* self = prefetch.get();
    // Captures a raw pointer; the destructor joins this thread, so the object outlives the lambda.
    auto decode = [self] {
        self->m_font_sheets = render::decode_font_sheets();
        render::release_decoder_thread_state();
    };
    if (auto fonts = base::Thread::spawn("font-decode", decode))
        prefetch->m_fonts = std::move(*fonts);
    else
        base::QUELLIX_LOG.warn("the font sheets are not decoded ahead: {}", base::to_string(fonts.error()));
    return prefetch;
}

StartupPrefetch::~StartupPrefetch()
{
    if (m_drivers.joinable())
        m_drivers.join();
    if (m_fonts.joinable())
        m_fonts.join();
}

// Joins before reading the optional the fonts thread wrote. The exchange leaves it empty, so a
// second call decodes on the calling thread.
render::FontSheetImages StartupPrefetch::take_font_sheets()
{
    if (m_fonts.joinable())
        m_fonts.join();
    if (auto sheets = std::exchange(m_font_sheets, std::nullopt))
        return std::move(*sheets);
    return render::decode_font_sheets();
}

}
