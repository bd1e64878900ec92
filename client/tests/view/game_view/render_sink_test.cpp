// The game view's sink on the renderer's CPU frame, read back as the sprites it pushed.
#include "game_view/render_sink.h"
#include "render/recording_maker.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace quellix::test {
namespace {

using namespace quellix::game_view;

// The font index and the colour row index the text renderer's tables, which stop the program at an index past them:
// the sink keeps every text command inside them, whatever the command carries.
TEST(RenderFrameSink, FontsAndColoursPastTheTablesDrawInTheFallbacks)
{
    render::RenderFrame frame;
    RecordingMaker maker(frame.sprites());
    frame.set_text(render::TextRenderer::create(maker));
    render::GameSprites sprites;
    RenderFrameSink sink(frame, sprites, 0.0);
    auto const drawn = [&](uint8_t font, TextColour colour) {
        sink.text(TextCommand { .font = font, .text = "Ab", .x = 10, .y = 20, .layer = Layer::Chat, .colour = colour });
        std::vector<std::tuple<uint32_t, float, float, float, float, float, float>> glyphs;
        for (auto const& s : drawn_sprites(frame.sprites()))
            glyphs.emplace_back(s.texture, s.x, s.y, s.width, s.height, s.u, s.v);
        return glyphs;
    };
    auto const fallback = drawn(1, TextColour::Pink);
    ASSERT_EQ(fallback.size(), 2u);
    // A font past the four is drawn in the interface font; a colour past the eight rows (only a cast makes one) in
    // the last row.
    EXPECT_EQ(drawn(4, TextColour::Pink), fallback);
    EXPECT_EQ(drawn(200, static_cast<TextColour>(8)), fallback);
    EXPECT_NE(drawn(1, TextColour::Orange), fallback) << "another row draws other frames";
    EXPECT_EQ(sink.font_cell(200), sink.font_cell(1));
    EXPECT_EQ(sink.font_cell(3), (std::pair { 16, 24 }));
}

}
}
