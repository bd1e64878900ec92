// A render state on the software driver, drawing offscreen with the validation layer on; any validation message
// fails the test. Frames are read back as RGBA images.
#pragma once

#include "render/vulkan/layer_pin.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/target_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quellix::test {

using namespace quellix::render;

using Rgba = std::array<uint8_t, 4>;

inline constexpr Rgba BLACK { 0, 0, 0, 255 };
inline constexpr Rgba GREY { 128, 128, 128, 255 };
inline constexpr Rgba RED { 255, 0, 0, 255 };
inline constexpr Rgba GREEN { 0, 255, 0, 255 };
inline constexpr Rgba BLUE { 0, 0, 255, 255 };
inline constexpr Rgba WHITE { 255, 255, 255, 255 };

/// The 8-bit sRGB encoding of a linear value.
inline uint8_t srgb_encode(double linear)
{
    double const encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
}

inline double srgb_decode(uint8_t value)
{
    double const encoded = value / 255.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

class PixelFixture : public testing::Test {
protected:
    static constexpr uint32_t WIDTH = 64;
    static constexpr uint32_t HEIGHT = 48;
    /// Fixed, so that every run draws the same sky.
    static constexpr std::pair<uint32_t, uint32_t> STAR_SEEDS { 1234567, 7654321 };

    void SetUp() override { build(1.0f); }

    void TearDown() override
    {
        state.reset();
        std::lock_guard lock(m_mutex);
        for (auto const& message : m_messages)
            ADD_FAILURE() << "validation: " << message;
    }

    /// `max_side` bounds the offscreen target's images as a window surface's largest extent bounds a swapchain.
    void build(float dpi_scale, FrameHooks* hooks = nullptr, uint32_t width = WIDTH, uint32_t height = HEIGHT,
        bool background_cache = true, std::optional<uint32_t> max_side = std::nullopt,
        std::unique_ptr<vulkan::FramePasses> passes = nullptr)
    {
        state.reset();
        keep_validation_layer_loaded();
        window = std::make_shared<vulkan::OffscreenWindow>(width, height, dpi_scale);
        RenderOptions options;
        options.validation = true;
        options.hooks = hooks;
        options.star_seeds = STAR_SEEDS;
        options.background_cache = background_cache;
        options.offscreen_max_side = max_side;
        options.passes = std::move(passes);
        options.validation_handler = [this](std::string_view message) {
            std::lock_guard lock(m_mutex);
            m_messages.emplace_back(message);
        };
        auto created = RenderState::create(window, clock, std::move(options));
        ASSERT_TRUE(created) << to_string(created.error());
        state = std::move(*created);
        state->resize(width, height);
    }

    /// A frame with everything pushed so far, read back.
    RgbaImage draw_frame(bool stars = false)
    {
        state->capture_next_frame();
        EXPECT_EQ(state->render_frame(stars), FrameResult::Handled);
        auto image = state->take_capture();
        EXPECT_TRUE(image);
        return image ? std::move(*image) : RgbaImage {};
    }

    /// A one-texel texture of `colour`, registered.
    uint32_t solid(Rgba colour) { return state->make_texture(RgbaImage::filled(1, 1, colour)); }

    /// A `width` x `height` rectangle in interface units sampling the whole of `texture`.
    void fill(uint32_t texture, int32_t x, int32_t y, uint32_t width, uint32_t height, base::Layer layer)
    {
        SpriteFrame const frame { 0.0f, 0.0f, 1.0f, 1.0f, width, height, texture };
        push(state->frame().ui_camera(), frame, static_cast<float>(x), static_cast<float>(y), layer);
    }

    /// A sprite at (x, y) in `camera`'s units, as the game view's sink pushes one: through the camera's view, at
    /// the depth of its layer.
    void push(Camera& camera, SpriteFrame const& frame, float x, float y, base::Layer layer)
    {
        state->frame().sprites().push_sprite(
            view_matrix(camera), camera.units_per_pixel, frame, x, y, base::layer_depth(layer), 1.0f);
    }

    static Rgba at(RgbaImage const& image, uint32_t x, uint32_t y) { return image.texel(x, y); }

    base::ProcessClock clock;
    std::shared_ptr<vulkan::OffscreenWindow> window;
    std::unique_ptr<RenderState> state;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

/// Each channel within `tolerance` of the expected one.
inline testing::AssertionResult near_colour(Rgba actual, Rgba expected, int tolerance = 0)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::abs(int { actual[i] } - int { expected[i] }) > tolerance)
            return testing::AssertionFailure()
                << "got (" << int { actual[0] } << ", " << int { actual[1] } << ", " << int { actual[2] } << ", "
                << int { actual[3] } << "), expected (" << int { expected[0] } << ", " << int { expected[1] } << ", "
                << int { expected[2] } << ", " << int { expected[3] } << ")";
    }
    return testing::AssertionSuccess();
}

}
