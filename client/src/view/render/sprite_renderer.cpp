// Sprite pushes, depth ordering and the upload plan.
#include "render/sprite_renderer.h"

#include "render/render_log_targets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quellix::render {

namespace {

// Sprites whose level lies in this range (from the items up to the HUD, which is not) are the game view's world art,
// which the brightness setting dims.
constexpr float WORLD_DEPTH_FIRST = base::layer_depth(base::Layer::Items);
constexpr float WORLD_DEPTH_END = base::layer_depth(base::Layer::Hud);

// A full buffer lasts as long as what fills it (every frame of a crowded arena): told once a minute, it tells how
// often without filling the log.
constexpr double OVERFLOW_TOLD_EVERY_MS = 60'000.0;

}

SpriteRenderer::SpriteRenderer(uint32_t capacity)
    : m_capacity(capacity)
{
    m_coverage.reserve(256);
}

uint32_t SpriteRenderer::register_texture(uint32_t width, uint32_t height, bool linear)
{
    Entry const entry { width, height, linear };
    if (!m_free_ids.empty()) {
        uint32_t const id = m_free_ids.back();
        m_free_ids.pop_back();
        m_textures[id] = entry;
        m_world_flags[id] = 0;
        return id;
    }
    auto const id = static_cast<uint32_t>(m_textures.size());
    m_textures.push_back(entry);
    m_batches.emplace_back();
    m_world_flags.push_back(0);
    return id;
}

bool SpriteRenderer::release_texture(uint32_t id)
{
    if (id >= m_textures.size())
        return false;
    m_textures[id].linear = false;
    m_free_ids.push_back(id);
    return true;
}

bool SpriteRenderer::replace_texture(uint32_t id, uint32_t width, uint32_t height)
{
    if (id >= m_textures.size())
        return false;
    m_textures[id].width = width;
    m_textures[id].height = height;
    return true;
}

void SpriteRenderer::set_world_texture(uint32_t id, bool world)
{
    if (id < m_world_flags.size())
        m_world_flags[id] = world ? 1 : 0;
}

void SpriteRenderer::push_sprite(
    Mat4 const& matrix, float scale, SpriteFrame const& frame, float x, float y, float depth, float opacity)
{
    uint32_t const id = frame.texture_id;
    if (id >= m_batches.size())
        return;
    float const brightness
        = m_world_flags[id] != 0 && depth >= WORLD_DEPTH_FIRST && depth < WORLD_DEPTH_END ? m_world_brightness : 1.0f;
    bool const coverage = m_ui_coverage && *m_ui_coverage == matrix;
    // The submission count orders sprites within a level: later ones get a larger depth, which lies nearer.
    float const z_depth = depth + static_cast<float>(std::min<uint32_t>(m_submitted, 65535)) / 65536.0f;
    if (m_submitted != std::numeric_limits<uint32_t>::max())
        ++m_submitted;

    float const x0 = x * scale;
    float const y0 = y * scale;
    float const x1 = x0 + static_cast<float>(frame.width) * scale;
    float const y1 = y0 + static_cast<float>(frame.height) * scale;
    // Orthographic matrices: no division by w.
    Vec4 const first = transform(matrix, { x0, y0, z_depth, 1.0f });
    Vec4 const second = transform(matrix, { x1, y1, z_depth, 1.0f });
    SpriteInstance const instance { first.x, first.y, second.x, second.y, frame.u0, frame.v0, frame.u0 + frame.du,
        frame.v0 + frame.dv, first.z, opacity, brightness, coverage ? 1.0f : 0.0f };
    if (coverage)
        m_coverage.push_back({ id, instance });
    else
        m_batches[id].instances.push_back(instance);
}

bool SpriteRenderer::prepares(Mat4 const& matrix)
{
    auto const& m = matrix.m;
    // x and y must not take depth (m[8], m[9]) and depth must not take x or y (m[2], m[6]); with translations
    // other than zero, the terms left out add a zero to a value that is not, and change nothing.
    return m[8] == 0.0f && m[9] == 0.0f && m[2] == 0.0f && m[6] == 0.0f && m[12] != 0.0f && m[13] != 0.0f
        && m[14] != 0.0f && std::isfinite(m[12]) && std::isfinite(m[13]) && std::isfinite(m[14]);
}

void PreparedSprites::clear()
{
    m_sprites.clear();
    m_runs.clear();
    m_cut = false;
}

SpriteInstance SpriteRenderer::prepared_instance(PreparedSprite const& sprite, RunLook const& look, uint32_t submitted)
{
    // The depth push_sprite gives the sprite submitted as number `submitted` (see there), through the matrix.
    float const z_depth = look.depth + static_cast<float>(std::min<uint32_t>(submitted, 65535)) / 65536.0f;
    return SpriteInstance { sprite.x0, sprite.y0, sprite.x1, sprite.y1, sprite.u0, sprite.v0, sprite.u1, sprite.v1,
        look.depth_scale * z_depth + look.depth_offset, look.opacity, look.brightness, look.coverage ? 1.0f : 0.0f };
}

void SpriteRenderer::count_submissions(uint64_t pushes)
{
    m_submitted = static_cast<uint32_t>(std::min<uint64_t>(m_submitted + pushes, std::numeric_limits<uint32_t>::max()));
}

void SpriteRenderer::push_prepared(Mat4 const& matrix, std::shared_ptr<PreparedSprites const> const& prepared,
    std::span<PreparedRun const> runs, float depth, float opacity)
{
    if (!prepared)
        return;
    bool const coverage = m_ui_coverage && *m_ui_coverage == matrix;
    bool const world_depth = depth >= WORLD_DEPTH_FIRST && depth < WORLD_DEPTH_END;
    auto const sprites = prepared->sprites();
    auto const batches = static_cast<uint32_t>(m_batches.size());
    for (auto const& run : runs) {
        uint32_t const id = run.texture_id;
        // Sprites of an unknown texture are not pushed and so do not count, as in push_sprite.
        if (id >= batches)
            continue;
        if (run.off_screen || run.count == 0) {
            count_submissions(run.count);
            continue;
        }
        RunLook const look { depth, matrix.m[10], matrix.m[14], opacity,
            world_depth && m_world_flags[id] != 0 ? m_world_brightness : 1.0f, coverage };
        auto const own = sprites.subspan(run.first, run.count);
        if (coverage) {
            // Coverage sprites are sorted by depth at the upload, so they are made here.
            for (auto const& sprite : own) {
                m_coverage.push_back({ id, prepared_instance(sprite, look, m_submitted) });
                count_submissions(1);
            }
            continue;
        }
        auto& batch = m_batches[id];
        batch.kept.push_back(KeptRun { prepared, run.first, run.count, m_submitted, batch.instances.size(), look });
        batch.kept_sprites += run.count;
        count_submissions(run.count);
    }
}

void SpriteRenderer::write_batch(Batch const& batch, SpriteInstance* out)
{
    std::size_t written = 0;
    auto const copy_instances = [&](std::size_t end) {
        if (end == written)
            return;
        std::memcpy(out, batch.instances.data() + written, (end - written) * sizeof(SpriteInstance));
        out += end - written;
        written = end;
    };
    for (auto const& run : batch.kept) {
        copy_instances(run.position);
        PreparedSprite const* sprite = run.prepared->sprites().data() + run.first;
        for (uint32_t k = 0; k < run.count; ++k) {
            auto const submitted = static_cast<uint32_t>(std::min<uint64_t>(uint64_t { run.submitted } + k, 65535));
            out[k] = prepared_instance(sprite[k], run.look, submitted);
        }
        out += run.count;
    }
    copy_instances(batch.instances.size());
}

void SpriteRenderer::Batch::clear()
{
    instances.clear();
    kept.clear();
    kept_sprites = 0;
}

void SpriteRenderer::note_overflow(uint64_t buffer_bytes, std::size_t dropped, double now_ms)
{
    ++m_overflow_frames;
    m_overflow_sprites += dropped;
    if (m_overflow_told_ms && now_ms - *m_overflow_told_ms < OVERFLOW_TOLD_EVERY_MS)
        return;
    if (!m_overflow_told_ms)
        SPRITE_RENDERER_LOG.warn(
            "sprite instance buffer full ({} bytes); dropping {} sprites this frame", buffer_bytes, dropped);
    else
        SPRITE_RENDERER_LOG.warn(
            "sprite instance buffer full ({} bytes) in {} frames of the last {:.0f} s; {} sprites dropped",
            buffer_bytes, m_overflow_frames, (now_ms - *m_overflow_told_ms) / 1000.0, m_overflow_sprites);
    m_overflow_told_ms = now_ms;
    m_overflow_frames = 0;
    m_overflow_sprites = 0;
}

void SpriteRenderer::build_upload(std::span<SpriteInstance> buffer, std::vector<SpriteDraw>& draws, double now_ms)
{
    draws.clear();
    m_submitted = 0;
    auto const buffer_instances = static_cast<uint32_t>(std::min<std::size_t>(buffer.size(), m_capacity));
    uint64_t const buffer_bytes = uint64_t { buffer_instances } * SPRITE_INSTANCE_BYTES;
    uint32_t offset = 0;
    std::size_t dropped = 0;

    for (uint32_t id = 0; id < m_batches.size(); ++id) {
        auto& batch = m_batches[id];
        if (batch.size() == 0)
            continue;
        if (uint64_t { offset } + batch.size() > buffer_instances) {
            dropped += batch.size();
            batch.clear();
            continue;
        }
        auto const count = static_cast<uint32_t>(batch.size());
        write_batch(batch, buffer.data() + offset);
        draws.push_back({ false, id, m_bilinear && m_textures[id].linear, offset, count });
        offset += count;
        batch.clear();
    }

    std::erase_if(m_coverage, [&](CoverageSprite const& sprite) { return sprite.texture_id >= m_textures.size(); });
    // Coverage sprites write no depth (their blended edges would hide what lies under them), so nothing but their
    // order keeps one above another: they are drawn from the farthest to the nearest, as their levels and
    // submission say. Sorted by texture instead, a name tag pushed after the chat came out over its text, and the
    // radar's picture over its own markers.
    std::stable_sort(m_coverage.begin(), m_coverage.end(),
        [](CoverageSprite const& a, CoverageSprite const& b) { return a.instance.z > b.instance.z; });
    uint32_t const room = buffer_instances - offset;
    if (m_coverage.size() > room) {
        dropped += m_coverage.size() - room;
        m_coverage.resize(room);
    }
    if (dropped > 0)
        note_overflow(buffer_bytes, dropped, now_ms);
    for (std::size_t i = 0; i < m_coverage.size(); ++i) {
        auto const& sprite = m_coverage[i];
        buffer[offset + i] = sprite.instance;
        if (i > 0 && m_coverage[i - 1].texture_id == sprite.texture_id)
            ++draws.back().instance_count;
        else
            draws.push_back({ true, sprite.texture_id, false, static_cast<uint32_t>(offset + i), 1 });
    }
    m_coverage.clear();
}

void SpriteRenderer::clear_frame()
{
    for (auto& batch : m_batches)
        batch.clear();
    m_coverage.clear();
    m_submitted = 0;
}

}
