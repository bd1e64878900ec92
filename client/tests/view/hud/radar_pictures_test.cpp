// The radar's pictures built away from the frame: the pictures it has drawn until the new ones are in, only the
// newest ask's pictures installed, the pictures the same whoever built or uploaded them and whatever was asked
// before, and a clean end with a rendering in flight.
#include "hud/radar_pictures.h"

#include "support/log_capture.h"
#include "support/radar_install.h"
#include "support/recording_view_sink.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace quellix::test {
namespace {

// Keeps what it was given, handing out ids from 7.
class KeptTextures final : public render::TextureMaker {
public:
    uint32_t make_texture(render::RgbaImage const& image) override
    {
        made.push_back(image.width);
        images[next_id] = image;
        return next_id++;
    }
    uint32_t make_sheet_texture(render::RgbaImage const& image, bool) override { return make_texture(image); }
    bool replace_texture_image(uint32_t id, render::RgbaImage const& image) override
    {
        replaced.emplace_back(id, image.width);
        images[id] = image;
        return true;
    }
    void release_texture(uint32_t) override { }
    std::shared_ptr<render::TextureUploader> uploader() override { return given_uploader; }
    uint32_t install_uploaded(uint32_t id, std::shared_ptr<render::UploadedTexture> texture) override;

    std::vector<uint32_t> made;
    std::vector<std::pair<uint32_t, uint32_t>> replaced;
    std::vector<uint32_t> installed;
    std::map<uint32_t, render::RgbaImage> images;
    uint32_t next_id { 7 };
    std::shared_ptr<render::TextureUploader> given_uploader;
};

// An uploaded texture that is the image itself.
struct KeptUpload final : render::UploadedTexture {
    explicit KeptUpload(render::RgbaImage kept)
        : image(std::move(kept))
    {
    }
    render::RgbaImage image;
};

// Uploads by keeping the image, noting the thread it was called on; or fails every upload.
class KeptUploader final : public render::TextureUploader {
public:
    explicit KeptUploader(bool works)
        : m_works(works)
    {
    }
    std::shared_ptr<render::UploadedTexture> upload(render::RgbaImage const& image) override
    {
        std::lock_guard lock(m_mutex);
        threads.push_back(std::this_thread::get_id());
        return m_works ? std::make_shared<KeptUpload>(image) : nullptr;
    }
    std::vector<std::thread::id> uploaded_on()
    {
        std::lock_guard lock(m_mutex);
        return threads;
    }

private:
    bool m_works;
    std::mutex m_mutex;
    std::vector<std::thread::id> threads;
};

uint32_t KeptTextures::install_uploaded(uint32_t id, std::shared_ptr<render::UploadedTexture> texture)
{
    auto const* upload = dynamic_cast<KeptUpload const*>(texture.get());
    if (upload == nullptr)
        return render::NO_TEXTURE;
    if (id == render::NO_TEXTURE)
        id = next_id++;
    installed.push_back(id);
    images[id] = upload->image;
    return id;
}

session::RadarLayout layout_at(uint32_t width, uint32_t height, int32_t zoom, uint32_t generation)
{
    session::RadarLayout layout;
    session::RadarInputs inputs;
    inputs.screen_width = width;
    inputs.screen_height = height;
    inputs.arena_zoom = zoom;
    inputs.view_x = 3000 * 1000;
    inputs.view_y = 9000 * 1000;
    session::layout_radar(layout, inputs, persistence::GameSettings {});
    layout.generation = generation;
    return layout;
}

std::shared_ptr<map::TileGrid const> walled_grid()
{
    auto tiles = std::make_shared<map::TileGrid>();
    for (uint32_t i = 0; i < map::MAP_SIDE_TILES; ++i) {
        (*tiles)[map::tile_index(i, 300)] = 1;
        (*tiles)[map::tile_index(700, i)] = 170 + i % 3;
    }
    return tiles;
}

// A layout's two pictures as a fresh radar-pictures worker builds them, with nothing asked before.
struct WorkerPictures {
    render::RgbaImage full_map;
    render::RgbaImage radar;
};

WorkerPictures worker_pictures(session::RadarLayout const& layout, std::shared_ptr<map::TileGrid const> const& tiles,
    persistence::GameSettings const& settings)
{
    KeptTextures textures;
    hud::RadarCache cache;
    hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
    EXPECT_TRUE(install_radar_when_built(cache, builder, layout, tiles, settings, textures));
    EXPECT_TRUE(cache.valid);
    WorkerPictures pictures;
    if (auto const found = textures.images.find(cache.full_map.texture_id); found != textures.images.end())
        pictures.full_map = found->second;
    if (auto const found = textures.images.find(cache.radar.texture_id); found != textures.images.end())
        pictures.radar = found->second;
    return pictures;
}

using RadarSprite = std::tuple<float, float, float, float, float, float, uint32_t, uint32_t, uint32_t>;

// The radar as one frame draws it, normal or full: where each sprite lies and what of which texture it shows.
struct RadarFrame {
    std::vector<RadarSprite> sprites;
    render::HudAnchors anchors {};
};

RadarFrame drawn_radar(hud::RadarCache const& cache, session::RadarLayout layout, bool full_map)
{
    layout.full_map = full_map;
    RecordingViewSink sink;
    game_view::GameViewState state;
    hud::draw_radar(cache, layout, grid_sprites(), state, sink);
    RadarFrame frame;
    for (auto const& s : sink.sprites) {
        frame.sprites.emplace_back(s.x, s.y, s.frame.u0, s.frame.v0, s.frame.du, s.frame.dv, s.frame.width,
            s.frame.height, s.frame.texture_id);
    }
    frame.anchors = sink.anchors;
    return frame;
}

bool operator==(RadarFrame const& a, RadarFrame const& b) { return a.sprites == b.sprites && a.anchors == b.anchors; }

TEST(RadarPictureBuilds, TheLastPicturesDrawForANewLayoutUntilItsOwnAreIn)
{
    auto const tiles = walled_grid();
    persistence::GameSettings const settings;
    KeptTextures textures;
    hud::RadarCache cache;
    hud::RadarPictureBuilder builder(hud::RadarBuilds::Held);

    // Before the first pictures, nothing.
    auto const first = layout_at(1280, 960, 8, 1);
    hud::update_radar(cache, builder, first, tiles, settings, textures);
    EXPECT_TRUE(textures.made.empty());
    EXPECT_TRUE(drawn_radar(cache, first, false).sprites.empty());
    ASSERT_TRUE(builder.run_pending());
    hud::update_radar(cache, builder, first, tiles, settings, textures);
    EXPECT_EQ(textures.made, (std::vector<uint32_t> { 576, 1280 }));

    // A narrower screen at another zoom: while its pictures are being built the frame draws the last ones, and
    // draws them exactly where and as large as it will draw the new ones.
    auto const second = layout_at(1024, 960, 4, 2);
    hud::update_radar(cache, builder, second, tiles, settings, textures);
    EXPECT_TRUE(textures.replaced.empty());
    EXPECT_EQ(cache.generation, 1u);
    RadarFrame const pending[] = { drawn_radar(cache, second, false), drawn_radar(cache, second, true) };
    EXPECT_FALSE(pending[0].sprites.empty());
    EXPECT_FALSE(pending[1].sprites.empty());

    ASSERT_TRUE(builder.run_pending());
    hud::update_radar(cache, builder, second, tiles, settings, textures);
    EXPECT_EQ(textures.replaced, (std::vector<std::pair<uint32_t, uint32_t>> { { 7, 448 }, { 8, 2048 } }));
    EXPECT_EQ(cache.generation, 2u);
    EXPECT_TRUE(drawn_radar(cache, second, false) == pending[0]);
    EXPECT_TRUE(drawn_radar(cache, second, true) == pending[1]);
    // The new pictures are those the worker builds, pixel for pixel.
    auto const built = worker_pictures(second, tiles, settings);
    EXPECT_EQ(textures.images.at(7).pixels, built.full_map.pixels);
    EXPECT_EQ(textures.images.at(8).pixels, built.radar.pixels);
    // Nothing more to build for a layout the cache holds.
    hud::update_radar(cache, builder, second, tiles, settings, textures);
    EXPECT_FALSE(builder.run_pending());
}

TEST(RadarPictureBuilds, OnlyTheNewestAsksPicturesAreInstalled)
{
    auto const tiles = walled_grid();
    persistence::GameSettings const settings;
    auto const older = layout_at(1280, 960, 8, 1);
    auto const newer = layout_at(1280, 960, 2, 2);
    struct Case {
        char const* name;
        // The older ask's pictures are rendered before the newer ask comes.
        bool older_rendered;
    };
    for (auto const c : { Case { "both waiting", false }, Case { "older rendered, not taken", true } }) {
        SCOPED_TRACE(c.name);
        KeptTextures textures;
        hud::RadarCache cache;
        hud::RadarPictureBuilder builder(hud::RadarBuilds::Held);
        auto const ask = [&](session::RadarLayout const& layout) {
            builder.request({ layout.generation, layout.key, {}, tiles, nullptr });
        };
        ask(older);
        if (c.older_rendered) {
            ASSERT_TRUE(builder.run_pending());
        }
        ask(newer);
        EXPECT_FALSE(builder.take_ready());
        hud::update_radar(cache, builder, newer, tiles, settings, textures);
        EXPECT_FALSE(cache.valid);
        EXPECT_TRUE(textures.made.empty());
        // One rendering is left, the newer ask's.
        ASSERT_TRUE(builder.run_pending());
        EXPECT_FALSE(builder.run_pending());
        hud::update_radar(cache, builder, newer, tiles, settings, textures);
        EXPECT_EQ(cache.generation, 2u);
        EXPECT_EQ(textures.made, (std::vector<uint32_t> { 576, 2048 }));
        EXPECT_FALSE(builder.take_ready());
    }
}

TEST(RadarPictureBuilds, TheWorkerRendersTheNewestAskAndEndsCleanlyMidRendering)
{
    auto const tiles = walled_grid();
    persistence::GameSettings settings;
    settings.radar_grid = true;
    auto const older = layout_at(1920, 1080, 8, 1);
    auto const newer = layout_at(1920, 1080, 1, 2);
    KeptTextures textures;
    hud::RadarCache cache;
    {
        LogCapture log;
        hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
        log.stop();
        EXPECT_FALSE(log.contains("could not start the radar's worker")) << "the pictures are built on the worker";
        hud::update_radar(cache, builder, older, tiles, settings, textures);
        ASSERT_TRUE(install_radar_when_built(cache, builder, newer, tiles, settings, textures));
        ASSERT_TRUE(cache.valid);
        EXPECT_EQ(cache.generation, 2u);
        EXPECT_EQ(cache.radar.side, 15360u);
        // The same pictures as a worker asked for the newer layout alone builds.
        auto const built = worker_pictures(newer, tiles, settings);
        EXPECT_EQ(textures.images.at(cache.radar.texture_id).pixels, built.radar.pixels);
        EXPECT_EQ(textures.images.at(cache.full_map.texture_id).pixels, built.full_map.pixels);
    }
    // Builders that end with an ask waiting or being rendered: the worker stops, nothing leaks or outlives them.
    for (int i = 0; i < 4; ++i) {
        hud::RadarCache other;
        hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
        hud::update_radar(other, builder, newer, tiles, settings, textures);
    }
}

TEST(RadarPictureBuilds, TheWorkerUploadsThePicturesAndTheFrameOnlyPutsThemInPlace)
{
    auto const tiles = walled_grid();
    persistence::GameSettings settings;
    auto const first = layout_at(1280, 960, 4, 1);
    auto const second = layout_at(1280, 960, 2, 2);
    // Built without an uploader: made into textures by the frame.
    auto const built = worker_pictures(second, tiles, settings);
    for (bool const works : { true, false }) {
        SCOPED_TRACE(works ? "uploads work" : "uploads fail");
        auto const uploader = std::make_shared<KeptUploader>(works);
        KeptTextures textures;
        textures.given_uploader = uploader;
        hud::RadarCache cache;
        hud::RadarPictureBuilder builder(hud::RadarBuilds::Worker);
        for (auto const& layout : { first, second }) {
            ASSERT_TRUE(install_radar_when_built(cache, builder, layout, tiles, settings, textures));
            ASSERT_EQ(cache.generation, layout.generation);
        }
        // Both layouts' two pictures were uploaded, each on the worker.
        auto const threads = uploader->uploaded_on();
        ASSERT_EQ(threads.size(), 4u);
        for (auto const thread : threads)
            EXPECT_NE(thread, std::this_thread::get_id());
        if (works) {
            // Put in place under ids made once and kept; nothing uploaded by the frame.
            EXPECT_EQ(textures.installed, (std::vector<uint32_t> { 7, 8, 7, 8 }));
            EXPECT_TRUE(textures.made.empty());
            EXPECT_TRUE(textures.replaced.empty());
        } else {
            // A failed upload loses nothing: the frame uploads the picture itself.
            EXPECT_TRUE(textures.installed.empty());
            EXPECT_EQ(textures.made.size(), 2u);
            EXPECT_EQ(textures.replaced.size(), 2u);
        }
        EXPECT_EQ(textures.images.at(cache.full_map.texture_id).pixels, built.full_map.pixels);
        EXPECT_EQ(textures.images.at(cache.radar.texture_id).pixels, built.radar.pixels);
    }
}

}
}
