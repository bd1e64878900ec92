/*
 * Tests the parsers that turn environment values into render settings: the backend name, the
 * present mode with its unlock switch, the frame latency and the motion-smoothing override. Each
 * test feeds table rows straight to a parse function and compares the result, so no environment
 * variable is read or set here.
 */
#include "render/render_env.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace quellix::render {
namespace {

// Matching is exact and case-sensitive: only "dx12" and "vulkan" are taken. Any other set value
// falls back to Dx12 with one warning line, while an unset value falls back silently. The empty
// string counts as set, so it warns.
TEST(RenderEnv, BackendAcceptsOnlyTheExactNames)
{
    test::LogCapture log;
    struct Case {
        std::optional<std::string_view> value;
        Backend backend;
        bool warns;
    };
    Case const cases[] = {
        { std::nullopt, Backend::Dx12, false },
        { "dx12", Backend::Dx12, false },
        { "vulkan", Backend::Vulkan, false },
        { "DX12", Backend::Dx12, true },
        { "Vulkan", Backend::Dx12, true },
        { " vulkan", Backend::Dx12, true },
        { "", Backend::Dx12, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        // Only the lines added by this one call are counted, so each row is checked for exactly
        // zero or exactly one warning of its own.
        auto const before = log.lines().size();
        EXPECT_EQ(parse_backend(c.value), c.backend);
        EXPECT_EQ(log.lines().size() - before, c.warns ? 1u : 0u);
    }
    // Only the "Vulkan" row yields this exact text, which shows the warning quotes the value as it
    // was given.
    EXPECT_EQ(
        log.count("quellix::render::render_state", "QUELLIX_BACKEND=Vulkan is not vulkan|dx12; using the default"), 1u);
}

// With the unlock switch on, the result is AutoNoVsync whatever the present value is, even unset.
// Without it, only the exact "immediate" moves away from the Fifo default.
TEST(RenderEnv, PresentModeAndUnlock)
{
    // The unlock switch is exactly "1" (the launch environment's test holds its values).
    struct Case {
        std::optional<std::string_view> present;
        bool unlock;
        PresentMode mode;
    };
    Case const cases[] = {
        { std::nullopt, false, PresentMode::Fifo },
        { "immediate", false, PresentMode::Immediate },
        { "Immediate", false, PresentMode::Fifo },
        { "immediate", true, PresentMode::AutoNoVsync },
        { std::nullopt, true, PresentMode::AutoNoVsync },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.present.value_or("-") << " " << c.unlock);
        EXPECT_EQ(parse_present_mode(c.present, c.unlock), c.mode);
    }
    EXPECT_TRUE(present_mode_vsynced(PresentMode::Fifo));
    EXPECT_TRUE(present_mode_vsynced(PresentMode::AutoVsync));
    EXPECT_FALSE(present_mode_vsynced(PresentMode::Mailbox));
    EXPECT_FALSE(present_mode_vsynced(PresentMode::AutoNoVsync));
    EXPECT_EQ(present_mode_name(PresentMode::AutoNoVsync), "AutoNoVsync");
}

// Only values that parse to 1, 2 or 3 are taken, and a leading "+" or leading zeros are allowed. A
// leading space, a value out of range, text, empty, unset, or 4294967296 (one past the 32-bit
// range) all give 2.
TEST(RenderEnv, FrameLatencyIsOneToThree)
{
    struct Case {
        std::optional<std::string_view> value;
        uint32_t latency;
    };
    Case const cases[] = { { "3", 3 }, { "+3", 3 }, { "03", 3 }, { "1", 1 }, { "0", 2 }, { "4", 2 }, { " 2", 2 },
        { "-1", 2 }, { "three", 2 }, { "", 2 }, { "4294967296", 2 }, { std::nullopt, 2 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        EXPECT_EQ(parse_frame_latency(c.value), c.latency);
    }
}

// Only "0" and "1" override. Anything else, like "true", means no override (nullopt) rather than
// false.
TEST(RenderEnv, MotionSmoothingOverride)
{
    EXPECT_EQ(parse_motion_smoothing("0"), false);
    EXPECT_EQ(parse_motion_smoothing("1"), true);
    EXPECT_EQ(parse_motion_smoothing("true"), std::nullopt);
    EXPECT_EQ(parse_motion_smoothing(std::nullopt), std::nullopt);
}

}
}
