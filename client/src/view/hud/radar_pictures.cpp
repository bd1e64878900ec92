// The radar's pictures built away from the frame.
#include "hud/radar_pictures.h"

#include "hud/hud_log_targets.h"

#include <algorithm>
#include <string>
#include <utility>

namespace quellix::hud {

namespace {

constexpr char const* WORKER_NAME = "radar-pictures";

// Puts a rendered picture behind the cache's texture: made the first time, then replaced under the same id. A
// picture uploaded where it was built is only put in place; one whose upload failed is uploaded here.
void install_picture(RadarPicture& picture, uint32_t side, render::RgbaImage const& image,
    std::shared_ptr<render::UploadedTexture> uploaded, render::TextureMaker& textures)
{
    picture.side = side;
    if (side == 0)
        return;
    if (uploaded) {
        if (auto const id = textures.install_uploaded(picture.texture_id, std::move(uploaded));
            id != render::NO_TEXTURE) {
            picture.texture_id = id;
            return;
        }
    }
    if (picture.texture_id == render::NO_TEXTURE)
        picture.texture_id = textures.make_texture(image);
    else if (!textures.replace_texture_image(picture.texture_id, image))
        picture.side = 0;
}

}

RadarPictureBuilder::RadarPictureBuilder(RadarBuilds builds)
    : m_builds(builds)
{
    if (m_builds != RadarBuilds::Worker)
        return;
    auto thread = base::Thread::spawn(WORKER_NAME, [this] { work(); });
    if (!thread) {
        // The pictures still come, only with the frame that asks for them waiting.
        RADAR_PICTURES_LOG.warn("could not start the radar's worker, its pictures are built by the frame: {}",
            base::to_string(thread.error()));
        m_builds = RadarBuilds::Inline;
        return;
    }
    m_thread = std::move(*thread);
}

RadarPictureBuilder::~RadarPictureBuilder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.reset();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RadarPictureBuilder::request(RadarPictureRequest request)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_latest;
        m_requested = std::pair { request.generation, request.key };
        m_waiting = std::move(request);
        // Older pictures ready but not taken are of no use any more; their memory is.
        if (m_ready) {
            keep_as_spare(std::move(*m_ready));
            m_ready.reset();
        }
    }
    m_changed.notify_all();
    if (m_builds == RadarBuilds::Inline)
        run_pending();
}

std::optional<std::pair<uint32_t, session::RadarKey>> RadarPictureBuilder::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

std::optional<RadarPictures> RadarPictureBuilder::take_ready()
{
    std::lock_guard lock(m_mutex);
    if (!m_ready || m_ready_serial != m_latest)
        return std::nullopt;
    auto pictures = std::move(m_ready);
    m_ready.reset();
    return pictures;
}

void RadarPictureBuilder::give_back(RadarPictures used)
{
    std::lock_guard lock(m_mutex);
    keep_as_spare(std::move(used));
}

void RadarPictureBuilder::keep_as_spare(RadarPictures pictures)
{
    // The images' memory is reused by the next rendering; textures are not, and are let go at once.
    pictures.full_map_texture.reset();
    pictures.radar_texture.reset();
    m_spare = std::move(pictures);
}

bool RadarPictureBuilder::run_pending()
{
    std::unique_lock lock(m_mutex);
    if (!m_waiting || m_builds == RadarBuilds::Worker)
        return false;
    build(lock);
    return true;
}

void RadarPictureBuilder::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_stopping || m_waiting.has_value(); });
        if (m_stopping)
            return;
        build(lock);
    }
}

void RadarPictureBuilder::build(std::unique_lock<std::mutex>& lock)
{
    RadarPictureRequest request = std::move(*m_waiting);
    m_waiting.reset();
    uint64_t const serial = m_latest;
    RadarPictures pictures = std::move(m_spare);
    m_spare = {};
    // A newer ask or the end of the builder makes the rest of this rendering worthless.
    auto const superseded = [&] { return m_stopping || m_latest != serial; };
    auto const [full_side, radar_side] = radar_picture_sides(request.key);
    pictures.generation = request.generation;
    pictures.key = request.key;
    pictures.full_map_side = full_side;
    pictures.radar_side = radar_side;

    // Each picture is rendered, then uploaded, with the lock released; a newer ask is looked for between steps.
    auto const make = [&](uint32_t side, render::RgbaImage& image, std::shared_ptr<render::UploadedTexture>& texture) {
        lock.unlock();
        texture.reset();
        if (side != 0)
            render_radar_image(std::min(side, RADAR_IMAGE_MAX_SIDE), *request.tiles, request.inputs, image);
        lock.lock();
        if (side == 0 || !request.uploader || superseded())
            return;
        lock.unlock();
        texture = request.uploader->upload(image);
        lock.lock();
    };
    make(full_side, pictures.full_map, pictures.full_map_texture);
    bool dropped = superseded();
    if (!dropped) {
        make(radar_side, pictures.radar, pictures.radar_texture);
        dropped = superseded();
    }
    if (dropped) {
        keep_as_spare(std::move(pictures));
    } else {
        m_ready = std::move(pictures);
        m_ready_serial = serial;
    }
}

void update_radar(RadarCache& cache, RadarPictureBuilder& builder, session::RadarLayout const& layout,
    std::shared_ptr<map::TileGrid const> tiles, persistence::GameSettings const& settings,
    render::TextureMaker& textures)
{
    if (!layout.visible)
        return;
    auto const install = [&] {
        auto pictures = builder.take_ready();
        if (!pictures)
            return;
        install_picture(cache.full_map, pictures->full_map_side, pictures->full_map,
            std::move(pictures->full_map_texture), textures);
        install_picture(
            cache.radar, pictures->radar_side, pictures->radar, std::move(pictures->radar_texture), textures);
        cache.valid = true;
        cache.generation = pictures->generation;
        cache.key = pictures->key;
        builder.give_back(std::move(*pictures));
    };
    install();
    auto const wanted = std::pair { layout.generation, layout.key };
    if (cache.valid && std::pair { cache.generation, cache.key } == wanted)
        return;
    if (builder.requested() == wanted)
        return;
    auto const& key = layout.key;
    builder.request(RadarPictureRequest { layout.generation, key,
        RadarPictureInputs { key.frequency, key.goal_mode, key.alpha, settings.radar_grid }, std::move(tiles),
        textures.uploader() });
    // Built in the ask (inline) or already done: shown from this frame.
    install();
}

}
