// The BMP writer and the palette reduction, checked by decoding the files with SDL as the renderer will.
#include "bmp.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace quellix::asset_gen {

namespace {

std::vector<std::uint8_t> decoded_indices(std::vector<std::uint8_t> const& file, int& width, int& height)
{
    // SDL_LoadBMP_RW is given 1, so it frees rw whether or not loading succeeds.
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(SDL_LoadBMP_RW(rw, 1), SDL_FreeSurface);
    // On failure the result is empty and width and height stay as the caller set them, so the
    // comparisons in the test fail.
    if (!surface)
        return {};
    width = surface->w;
    height = surface->h;
    std::vector<std::uint8_t> out;
    for (int y = 0; y < surface->h; ++y)
        for (int x = 0; x < surface->w; ++x)
            out.push_back(static_cast<std::uint8_t const*>(surface->pixels)[y * surface->pitch + x]);
    return out;
}

IndexedImage image_of(int width, int height, std::vector<std::uint8_t> indices)
{
    IndexedImage image;
    image.width = width;
    image.height = height;
    // Each index gets its own palette colour, (i, 0, 0).
    for (int i = 0; i < 256; ++i)
        image.palette[static_cast<std::size_t>(i)] = { static_cast<std::uint8_t>(i), 0, 0 };
    image.indices = std::move(indices);
    return image;
}

}

TEST(BmpWriter, PlainAndRunLengthFilesDecodeToTheSameIndices)
{
    // Rows that exercise every form of the run-length code: long runs past 255, literal stretches of odd and
    // even length (padded), stretches too short for a literal, and mixtures.
    std::mt19937 random(5);
    std::vector<IndexedImage> images;
    images.push_back(image_of(1, 1, { 7 }));
    images.push_back(image_of(300, 2, std::vector<std::uint8_t>(600, 9)));
    std::vector<std::uint8_t> literal;
    // Neighbouring values differ by 7 mod 256, so these rows have no runs at all.
    for (int i = 0; i < 3 * 260; ++i)
        literal.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    images.push_back(image_of(260, 3, literal));
    for (int width : { 2, 3, 4, 5, 7, 33 }) {
        std::vector<std::uint8_t> mixed;
        for (int i = 0; i < width * 5; ++i)
            mixed.push_back(random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i / 4));
        images.push_back(image_of(width, 5, mixed));
    }
    for (auto const& image : images) {
        for (auto compression : { BmpCompression::None, BmpCompression::Rle8 }) {
            SCOPED_TRACE(testing::Message()
                << image.width << " x " << image.height << (compression == BmpCompression::Rle8 ? " rle" : " plain"));
            int width = 0;
            int height = 0;
            // Each image is encoded both ways and must decode to the same size and the same
            // indices.
            auto indices = decoded_indices(encode_bmp(image, compression), width, height);
            EXPECT_EQ(width, image.width);
            EXPECT_EQ(height, image.height);
            EXPECT_EQ(indices, image.indices);
        }
    }
}

TEST(Quantize, KeepsBlackAloneAndExactColoursExact)
{
    // Far more colours than a palette holds, a little black, and two colours that must survive unchanged.
    SheetImage sheet(100, 60);
    // x·2 + 1 is odd, so red is never zero. Texel (0,0) is the only black one once it is set.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            sheet.set(x, y,
                { static_cast<std::uint8_t>(x * 2 + 1), static_cast<std::uint8_t>(y * 4),
                    static_cast<std::uint8_t>((x * y) % 256) });
    sheet.set(0, 0, {});
    sheet.set(1, 0, { 0x20, 0x24, 0x10 });
    sheet.set(2, 0, { 0x21, 0x20, 0x18 });
    // The second argument lists colours that must come out exact, the role marker_colors plays for
    // sheets. Texels 1 and 2 use them.
    IndexedImage out = quantize(sheet, { { 0x20, 0x24, 0x10 }, { 0x21, 0x20, 0x18 } });
    EXPECT_EQ(out.indices[0], 0);
    EXPECT_TRUE(out.palette[0].is_black());
    EXPECT_EQ(out.palette[out.indices[1]], (Rgb8 { 0x20, 0x24, 0x10 }));
    EXPECT_EQ(out.palette[out.indices[2]], (Rgb8 { 0x21, 0x20, 0x18 }));
    // Every texel other than the black one must avoid index 0 and every black palette entry.
    for (std::size_t i = 1; i < out.indices.size(); ++i) {
        ASSERT_NE(out.indices[i], 0) << "a visible texel became see-through at " << i;
        ASSERT_FALSE(out.palette[out.indices[i]].is_black());
    }
}

}
