// The CPU side of the sprite renderer: the table of registered textures, one batch of instances per texture,
// the coverage list, and the depth that orders everything. Drawing code of every module pushes sprites here;
// at the end of the frame's render pass the GPU side (render/vulkan/sprite_pipeline) asks for the upload plan,
// writes it into the instance buffer and draws it. Nothing here touches the GPU, so what is drawn where, in
// which order, can be checked without one.
#pragma once

#include "base/layer.h"
#include "render/camera.h"
#include "render/matrix.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quellix::render {

/// One sprite as the GPU reads it: 48 bytes, one instance of six generated vertices.
struct SpriteInstance {
    /// The quad's opposite corners in clip space.
    float x0, y0, x1, y1;
    /// The texture rectangle in normalised coordinates.
    float u0, v0, u1, v1;
    /// Clip depth of the whole quad.
    float z;
    /// Opacity multiplied into the texel's alpha.
    float alpha;
    /// Multiplier on the texel's colour, applied after the colour key.
    float brightness;
    /// 1 selects coverage sampling, 0 plain sampling.
    float coverage;
};
static_assert(sizeof(SpriteInstance) == 48);

inline constexpr uint32_t SPRITE_INSTANCE_BYTES = sizeof(SpriteInstance);
/// Instances one frame may draw.
inline constexpr uint32_t SPRITE_CAPACITY = 32768;
/// The texture id that means "no texture": pushes with it draw nothing.
inline constexpr uint32_t NO_TEXTURE = 0xFFFF'FFFFu;

/// One drawable frame of a registered texture. A zero extent samples exactly the texel (u0, v0) aims at.
struct SpriteFrame {
    float u0 { 0.0f };
    float v0 { 0.0f };
    float du { 0.0f };
    float dv { 0.0f };
    /// Size in texels, which is also the size in drawing units before scaling.
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint32_t texture_id { NO_TEXTURE };
};

/// A sprite whose corners and texture rectangle were worked out ahead through one camera (`prepare_sprite`): only
/// its depth, which follows the frame's submission order, is left for the frame that pushes it.
struct PreparedSprite {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    uint32_t texture_id;
};

/// Prepared sprites pushed as one: `count` sprites of one texture from `first` on, or, when `off_screen`, `count`
/// sprites of that texture left out because they lie wholly off screen. Those still take their places in the
/// submission order, so every sprite after them keeps the depth it would have had.
struct PreparedRun {
    uint32_t texture_id { NO_TEXTURE };
    uint32_t first { 0 };
    uint32_t count { 0 };
    bool off_screen { false };
};

/// Sprites prepared once and pushed frame after frame (a laid-out text's glyphs), grouped into the runs they are
/// pushed in. A frame that pushes them refers to them until its upload, where their instances are written straight
/// into the instance buffer: hold them in a shared pointer and change them only while no frame shares it.
class PreparedSprites {
public:
    /// Appends a sprite prepared through a matrix that SpriteRenderer::prepares accepts: it joins the last run when
    /// it has that run's texture and lies on the same side of the screen's edge. One wholly outside the screen (clip
    /// space's square, where no pixel can take it) is only counted.
    void append(PreparedSprite const& sprite);
    /// The next sprite starts a run of its own: runs pushed apart must not share one.
    void cut() { m_cut = true; }
    void clear();

    std::span<PreparedSprite const> sprites() const { return m_sprites; }
    std::span<PreparedRun const> runs() const { return m_runs; }

private:
    std::vector<PreparedSprite> m_sprites;
    std::vector<PreparedRun> m_runs;
    bool m_cut { false };
};

/// One instanced draw of the upload plan.
struct SpriteDraw {
    /// The coverage pipeline (no depth writes, coverage sampling) instead of the sprite pipeline.
    bool coverage { false };
    uint32_t texture_id { 0 };
    /// Bind the texture's linear-sampler descriptor instead of the nearest one.
    bool linear { false };
    uint32_t first_instance { 0 };
    uint32_t instance_count { 0 };
};

class SpriteRenderer {
public:
    /// Room for `capacity` instances per frame.
    explicit SpriteRenderer(uint32_t capacity = SPRITE_CAPACITY);

    uint32_t capacity() const { return m_capacity; }

    /// A new texture id (a released one is reused, last released first); its world flag starts cleared.
    uint32_t register_texture(uint32_t width, uint32_t height, bool linear);
    /// Points the id at the placeholder and frees it; false (and nothing done) for an id never handed out.
    bool release_texture(uint32_t id);
    /// Gives the id another texture's size; false for an id never handed out.
    bool replace_texture(uint32_t id, uint32_t width, uint32_t height);
    std::size_t texture_count() const { return m_textures.size(); }
    /// The size in texels of a registered texture; none for an id never handed out.
    std::optional<std::pair<uint32_t, uint32_t>> texture_size(uint32_t id) const
    {
        if (id >= m_textures.size())
            return std::nullopt;
        return std::pair { m_textures[id].width, m_textures[id].height };
    }
    /// Whether the id's entry has a linear-sampler descriptor.
    bool has_linear(uint32_t id) const { return id < m_textures.size() && m_textures[id].linear; }

    /// Marks a texture as world art, which takes the sprite brightness on the world's levels.
    void set_world_texture(uint32_t id, bool world);
    void set_world_brightness(float brightness) { m_world_brightness = brightness; }
    void set_bilinear(bool bilinear) { m_bilinear = bilinear; }
    bool bilinear() const { return m_bilinear; }
    /// Sprites pushed with exactly this matrix are drawn by coverage sampling; none switches that off.
    void set_ui_coverage(std::optional<Mat4> matrix) { m_ui_coverage = matrix; }

    /// Queues one sprite: `matrix` is the camera's view, `scale` its units per pixel, (x, y) the top-left corner
    /// in drawing units, `depth` the level's depth (fractions order groups inside a level).
    void push_sprite(
        Mat4 const& matrix, float scale, SpriteFrame const& frame, float x, float y, float depth, float opacity);
    /// Whether sprites can be prepared through `matrix`: it must keep x and y apart from depth and depth apart from
    /// x and y (as the cameras' orthographic views do), with translations that are not zero, so that a prepared
    /// sprite pushes exactly the values push_sprite would.
    static bool prepares(Mat4 const& matrix);
    /// The sprite push_sprite would queue for these arguments, but for its depth; `matrix` must be one that
    /// `prepares` accepts, and x and y finite.
    static PreparedSprite prepare_sprite(Mat4 const& matrix, float scale, SpriteFrame const& frame, float x, float y);
    /// Queues the sprites of `runs` (runs of `prepared`) in order, each exactly as push_sprite with the same matrix
    /// would: the matrix they were prepared through, which decides the depth and whether they are drawn by coverage
    /// sampling. Their instances are written when the frame is uploaded; until then the frame shares `prepared`.
    void push_prepared(Mat4 const& matrix, std::shared_ptr<PreparedSprites const> const& prepared,
        std::span<PreparedRun const> runs, float depth, float opacity);

    /// Writes everything pushed this frame into `buffer` (room for capacity() instances, by texture id, then the
    /// coverage sprites from the farthest to the nearest, one draw per run of one texture) and lists the draws; batches
    /// that do not fit, and the coverage sprites past the end, are dropped. A frame that drops sprites is told in the
    /// log at once when it is the first, or the first a minute (`now_ms`, process clock) after the last told;
    /// the frames between are counted and told with it. Leaves every batch and the coverage list empty and the
    /// submission count at 0.
    void build_upload(std::span<SpriteInstance> buffer, std::vector<SpriteDraw>& draws, double now_ms);
    /// Drops everything pushed this frame (a skipped frame draws none of it later).
    void clear_frame();

private:
    struct Entry {
        uint32_t width { 0 };
        uint32_t height { 0 };
        bool linear { false };
    };
    struct CoverageSprite {
        uint32_t texture_id;
        SpriteInstance instance;
    };
    /// How a pushed run of prepared sprites becomes instances: all but each sprite's own place in the submission.
    struct RunLook {
        float depth { 0.0f };
        float depth_scale { 0.0f };
        float depth_offset { 0.0f };
        float opacity { 1.0f };
        float brightness { 1.0f };
        bool coverage { false };
    };
    /// A run of prepared sprites in a batch, written at the upload: it stands before the batch's instance number
    /// `position`, and its first sprite was submitted as number `submitted`.
    struct KeptRun {
        std::shared_ptr<PreparedSprites const> prepared;
        uint32_t first { 0 };
        uint32_t count { 0 };
        uint32_t submitted { 0 };
        std::size_t position { 0 };
        RunLook look;
    };
    struct Batch {
        std::vector<SpriteInstance> instances;
        std::vector<KeptRun> kept;
        /// The sprites of the kept runs.
        std::size_t kept_sprites { 0 };

        std::size_t size() const { return instances.size() + kept_sprites; }
        void clear();
    };

    static SpriteInstance prepared_instance(PreparedSprite const& sprite, RunLook const& look, uint32_t submitted);
    /// Writes the batch's instances and kept runs in their order to `out`, which has room for batch.size().
    static void write_batch(Batch const& batch, SpriteInstance* out);
    /// Counts `pushes` more submissions, saturating as push_sprite's count does.
    void count_submissions(uint64_t pushes);
    /// Counts a frame that dropped `dropped` sprites, and tells of it and the frames before it when it is time.
    void note_overflow(uint64_t buffer_bytes, std::size_t dropped, double now_ms);

    uint32_t m_capacity;
    std::vector<Entry> m_textures;
    std::vector<Batch> m_batches;
    std::vector<uint8_t> m_world_flags;
    std::vector<uint32_t> m_free_ids;
    std::vector<CoverageSprite> m_coverage;
    std::optional<Mat4> m_ui_coverage;
    /// Sprites pushed since the last upload (saturating): the next one's place in the depth order.
    uint32_t m_submitted { 0 };
    /// Frames that dropped sprites, and the sprites, since the overflow was last told, and when that was.
    uint64_t m_overflow_frames { 0 };
    uint64_t m_overflow_sprites { 0 };
    std::optional<double> m_overflow_told_ms;
    float m_world_brightness { 1.0f };
    bool m_bilinear { false };
};

// Inline: a text's layout prepares every glyph through these two.

inline PreparedSprite SpriteRenderer::prepare_sprite(
    Mat4 const& matrix, float scale, SpriteFrame const& frame, float x, float y)
{
    auto const& m = matrix.m;
    // The same products and sums, in the same order, as transform() in push_sprite, less the depth's terms.
    float const x0 = x * scale;
    float const y0 = y * scale;
    float const x1 = x0 + static_cast<float>(frame.width) * scale;
    float const y1 = y0 + static_cast<float>(frame.height) * scale;
    return PreparedSprite { (m[0] * x0 + m[4] * y0) + m[12], (m[1] * x0 + m[5] * y0) + m[13],
        (m[0] * x1 + m[4] * y1) + m[12], (m[1] * x1 + m[5] * y1) + m[13], frame.u0, frame.v0, frame.u0 + frame.du,
        frame.v0 + frame.dv, frame.texture_id };
}

inline void PreparedSprites::append(PreparedSprite const& sprite)
{
    // Strictly outside: a sprite whose edge lies on the screen's edge stays, whatever the rasteriser makes of it.
    bool const off_screen = std::max(sprite.x0, sprite.x1) < -1.0f || std::min(sprite.x0, sprite.x1) > 1.0f
        || std::max(sprite.y0, sprite.y1) < -1.0f || std::min(sprite.y0, sprite.y1) > 1.0f;
    bool const joins = !m_cut && !m_runs.empty() && m_runs.back().texture_id == sprite.texture_id
        && m_runs.back().off_screen == off_screen && m_runs.back().count < std::numeric_limits<uint32_t>::max();
    m_cut = false;
    if (joins)
        ++m_runs.back().count;
    else
        m_runs.push_back({ sprite.texture_id, static_cast<uint32_t>(m_sprites.size()), 1, off_screen });
    if (!off_screen)
        m_sprites.push_back(sprite);
}

}
