// The Lanczos-3 resize on synthetic pictures whose right answers follow from the filter's own properties.
#include "render/image_resample.h"
#include "render/image_texels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace quellix::render {
namespace {

RgbaImage resample_pattern(uint32_t width, uint32_t height, std::array<uint8_t, 4> (*texel)(uint32_t, uint32_t))
{
    RgbaImage image = RgbaImage::filled(width, height, { 0, 0, 0, 0 });
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            test::set_texel(image, x, y, texel(x, y));
    return image;
}

TEST(ImageResample, KernelHasItsKnownValues)
{
    struct Case {
        double x;
        double value;
    };
    // sinc(x) sinc(x / 3): 1 at the centre, 0 at every other whole number, and 0 from the third lobe on.
    Case const cases[] = { { 0.0, 1.0 }, { 1.0, 0.0 }, { -2.0, 0.0 }, { 3.0, 0.0 }, { 4.5, 0.0 }, { 0.5, 0.6079271 },
        { -0.5, 0.6079271 }, { 1.5, -0.1350949 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(lanczos3(c.x), c.value, 1e-6);
    }
}

TEST(ImageResample, AFlatPictureStaysFlatAtEverySize)
{
    auto const flat = RgbaImage::filled(37, 13, { 200, 100, 30, 255 });
    struct Size {
        uint32_t width;
        uint32_t height;
    };
    for (auto const size : { Size { 37, 13 }, Size { 12, 5 }, Size { 111, 39 }, Size { 1, 1 }, Size { 80, 3 } }) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        auto const out = resample_lanczos3(flat, size.width, size.height);
        ASSERT_EQ(out.width, size.width);
        ASSERT_EQ(out.height, size.height);
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < out.width; ++x)
                ASSERT_EQ(out.texel(x, y), (std::array<uint8_t, 4> { 200, 100, 30, 255 }));
    }
}

TEST(ImageResample, TheSameSizeGivesThePictureBack)
{
    // At the same size every output texel sits on a source texel, where the kernel is 1 and 0 at the others.
    auto const noise = resample_pattern(19, 11, [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4> { static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * y * 7),
            static_cast<uint8_t>(255 - x * 13), 255 };
    });
    EXPECT_EQ(resample_lanczos3(noise, 19, 11).pixels, noise.pixels);
}

TEST(ImageResample, HalvingFineStripesAveragesThemAndAnEdgeRingsAsLanczosDoes)
{
    // One-texel stripes of black and white shrunk to half: the stretched kernel averages each pair to mid grey.
    auto const stripes = resample_pattern(64, 4, [](uint32_t x, uint32_t) {
        uint8_t const v = x % 2 == 0 ? 0 : 255;
        return std::array<uint8_t, 4> { v, v, v, 255 };
    });
    auto const half = resample_lanczos3(stripes, 32, 4);
    for (uint32_t x = 4; x < 28; ++x)
        EXPECT_NEAR(half.texel(x, 2)[0], 127.5, 2.0) << x;

    // A hard edge doubled in size: the negative lobes dip below the dark side and rise above the bright side next
    // to the edge, and the step stays sharp: at most four texels lie between dark and bright.
    auto const edge = resample_pattern(16, 1, [](uint32_t x, uint32_t) {
        uint8_t const v = x < 8 ? 40 : 200;
        return std::array<uint8_t, 4> { v, v, v, 255 };
    });
    auto const doubled = resample_lanczos3(edge, 32, 1);
    int undershoot = 255;
    int overshoot = 0;
    int between = 0;
    for (uint32_t x = 0; x < 32; ++x) {
        int const v = doubled.texel(x, 0)[0];
        undershoot = std::min(undershoot, v);
        overshoot = std::max(overshoot, v);
        if (v > 45 && v < 195)
            ++between;
    }
    EXPECT_LT(undershoot, 40);
    EXPECT_GT(overshoot, 200);
    EXPECT_LE(between, 4);
}

TEST(ImageResample, TransparentTexelsLendNoColour)
{
    // Red opaque on the left, transparent green on the right: no green may bleed into the shrunk picture.
    auto const half_clear = resample_pattern(20, 2, [](uint32_t x, uint32_t) {
        return x < 10 ? std::array<uint8_t, 4> { 255, 0, 0, 255 } : std::array<uint8_t, 4> { 0, 255, 0, 0 };
    });
    auto const out = resample_lanczos3(half_clear, 7, 1);
    for (uint32_t x = 0; x < out.width; ++x) {
        auto const texel = out.texel(x, 0);
        if (texel[3] > 8) {
            EXPECT_EQ(texel[1], 0) << x;
        }
    }
}

}
}
