// The radar's pictures built away from the frame: a rebuild of a 1024-tile map's two pictures takes milliseconds,
// a visible hitch when the frame waits for it, so the frame asks for them here and goes on drawing the pictures it
// has until the new ones are ready. A newer ask supersedes an older one: only the newest pictures are ever handed
// out.
#pragma once

#include "base/thread.h"
#include "hud/radar.h"
#include "map/map.h"
#include "persistence/game_settings.h"
#include "render/image.h"
#include "session/radar_layout.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace quellix::hud {

/// Where the pictures are built.
enum class RadarBuilds {
    /// In the asking call, on the caller's thread: when the worker cannot start, and for callers that read the
    /// frame back at once.
    Inline,
    /// On the "radar-pictures" worker; the frame that asks does not wait.
    Worker,
    /// Only when run_pending() is called, on the caller's thread: the caller steps the builds itself.
    Held,
};

/// One ask: the layout's generation and key the pictures stand for, and what they are rendered from.
struct RadarPictureRequest {
    uint32_t generation { 0 };
    session::RadarKey key;
    RadarPictureInputs inputs;
    std::shared_ptr<map::TileGrid const> tiles;
    /// Where the rendered pictures are uploaded as textures too, so that installing them waits for no GPU copy;
    /// none: they are uploaded when installed.
    std::shared_ptr<render::TextureUploader> uploader;
};

/// The two pictures of one layout, rendered and not yet uploaded.
struct RadarPictures {
    uint32_t generation { 0 };
    session::RadarKey key;
    /// The sides they stand for (the textures may be capped); 0 for a picture that is skipped.
    uint32_t full_map_side { 0 };
    uint32_t radar_side { 0 };
    render::RgbaImage full_map;
    render::RgbaImage radar;
    /// The pictures as textures, when the ask had an uploader and the uploads worked.
    std::shared_ptr<render::UploadedTexture> full_map_texture;
    std::shared_ptr<render::UploadedTexture> radar_texture;
};

class RadarPictureBuilder {
public:
    explicit RadarPictureBuilder(RadarBuilds builds);
    /// Waits for a picture being rendered to end (its result is dropped) and stops the worker.
    ~RadarPictureBuilder();
    RadarPictureBuilder(RadarPictureBuilder const&) = delete;
    RadarPictureBuilder& operator=(RadarPictureBuilder const&) = delete;

    /// Asks for the pictures of `request`, dropping any older ask still waiting or being rendered.
    void request(RadarPictureRequest request);
    /// The generation and key of the newest ask, none before the first.
    std::optional<std::pair<uint32_t, session::RadarKey>> requested() const;
    /// The pictures of the newest ask once they are ready, once; never those of an older ask.
    std::optional<RadarPictures> take_ready();
    /// Hands back pictures taken and uploaded, so that the next rendering reuses their memory.
    void give_back(RadarPictures used);
    /// Builds the waiting ask on the calling thread (Held); true when there was one.
    bool run_pending();

private:
    void work();
    // Keeps pictures no longer wanted for their images' memory (with the lock held).
    void keep_as_spare(RadarPictures pictures);
    // Renders the waiting ask with `lock` held on entry and on return, released while rendering.
    void build(std::unique_lock<std::mutex>& lock);

    RadarBuilds m_builds;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_latest { 0 };
    std::optional<RadarPictureRequest> m_waiting;
    std::optional<std::pair<uint32_t, session::RadarKey>> m_requested;
    bool m_stopping { false };
    std::optional<RadarPictures> m_ready;
    uint64_t m_ready_serial { 0 };
    RadarPictures m_spare;
    base::Thread m_thread;
};

/// Brings the cache's pictures toward the layout's without waiting for a rendering: installs the builder's
/// newest pictures when they are ready (the textures made once, then replaced under the same ids; uploaded where
/// they were built when `textures` has an uploader) and asks for new ones when the layout's generation or key
/// differs from both the cache's and the last ask's. Until they
/// come the cache keeps the pictures it has, which draw_radar draws for the layout.
void update_radar(RadarCache& cache, RadarPictureBuilder& builder, session::RadarLayout const& layout,
    std::shared_ptr<map::TileGrid const> tiles, persistence::GameSettings const& settings,
    render::TextureMaker& textures);

}
