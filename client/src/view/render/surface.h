// The window's surface as the frame code sees it: a configuration to apply, textures to acquire and give back,
// and what an acquisition can report. The GPU layer implements it with a swapchain (or an offscreen target in
// tests); the acquisition logic and the "drawable-acquire" worker use only this interface, so they are tested
// against a scripted surface.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::render {

enum class PresentMode : uint8_t {
    AutoVsync,
    AutoNoVsync,
    Fifo,
    FifoRelaxed,
    Immediate,
    Mailbox,
};

/// "AutoVsync", "AutoNoVsync", "Fifo", "FifoRelaxed", "Immediate", "Mailbox".
std::string_view present_mode_name(PresentMode mode);

/// Whether presentation waits for the display's refresh (first-in-first-out forms and automatic with vsync).
bool present_mode_vsynced(PresentMode mode);

struct SurfaceConfig {
    /// Formats are the GPU layer's own numbers; the code outside it only stores and compares them.
    int32_t format { 0 };
    std::vector<int32_t> view_formats;
    uint32_t width { 0 };
    uint32_t height { 0 };
    PresentMode present_mode { PresentMode::Fifo };
    /// 1 to 3: also the number of frames in flight.
    uint32_t max_frame_latency { 2 };
    int32_t alpha_mode { 0 };
};

/// What the surface reports for one acquisition.
enum class AcquireStatus : uint8_t {
    Good,
    Suboptimal,
    Timeout,
    Occluded,
    Outdated,
    Lost,
    /// The GPU device itself is gone: nothing drawn on it will ever show again.
    DeviceLost,
    Other,
};

class PresentSurface;

/// An acquired surface texture. Dropping it unpresented gives it back to its surface; presenting it marks it
/// handed over. Move-only.
class SurfaceTexture {
public:
    SurfaceTexture(std::shared_ptr<PresentSurface> owner, uint32_t image_index, uint64_t token)
        : m_owner(std::move(owner))
        , m_image_index(image_index)
        , m_token(token)
    {
    }
    SurfaceTexture(SurfaceTexture&& other) noexcept
        : m_owner(std::move(other.m_owner))
        , m_image_index(other.m_image_index)
        , m_token(other.m_token)
    {
    }
    SurfaceTexture& operator=(SurfaceTexture&& other) noexcept;
    SurfaceTexture(SurfaceTexture const&) = delete;
    SurfaceTexture& operator=(SurfaceTexture const&) = delete;
    ~SurfaceTexture();

    uint32_t image_index() const { return m_image_index; }
    /// The surface's own data for this acquisition.
    uint64_t token() const { return m_token; }
    PresentSurface& owner() const { return *m_owner; }
    std::shared_ptr<PresentSurface> const& owner_handle() const { return m_owner; }
    /// Handed over to presentation: no longer given back when dropped.
    void mark_presented() { m_owner.reset(); }

private:
    void give_back();

    std::shared_ptr<PresentSurface> m_owner;
    uint32_t m_image_index;
    uint64_t m_token;
};

struct RawAcquire {
    AcquireStatus status { AcquireStatus::Other };
    /// Present exactly for Good and Suboptimal.
    std::optional<SurfaceTexture> texture;
};

class PresentSurface : public std::enable_shared_from_this<PresentSurface> {
public:
    virtual ~PresentSurface() = default;

    /// Applies a configuration. While the acquisition worker exists only it configures.
    virtual Result<void, std::string> configure(SurfaceConfig const& config) = 0;
    /// The next texture, or a status without one. Safe to call on the worker while the main thread presents.
    virtual RawAcquire acquire() = 0;
    /// While the window shows nothing (minimised or hidden), acquisitions report Occluded. Set from the main
    /// thread, read by whichever thread acquires.
    virtual void set_window_occluded(bool occluded) = 0;

protected:
    friend class SurfaceTexture;
    /// Takes back a texture that was acquired and not presented.
    virtual void release(uint32_t image_index, uint64_t token) = 0;
};

}
