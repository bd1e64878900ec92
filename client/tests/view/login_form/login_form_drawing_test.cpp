// The sign-in screen's drawing, checked on the recorded draw commands: the layout on tall and short windows, with
// and without the title picture, the field and its caret, the notice, the status and update lines, the stars'
// drift and the picture's texture at each interface scale.
#include "assets/embedded_assets.h"
#include "login_form_rig.h"

#include <gtest/gtest.h>

namespace quellix::login_form {
namespace {

using game_view::TextColour;
using input::KeyCode;
using test::DrawnText;
using test::LoginFormRig;
using test::RecordingLoginSink;

persistence::SavedSession const DRAWN_SIGNED_IN { "pilot@example.org", "Ace", "tok" };
// 24 characters, so centred on a 1280-unit surface at 8 units a glyph it starts at 640 - 24 * 4 =
// 544, the x every version expectation uses.
std::string const VERSION = "v0.1.5 (abc1234) classic";

LoginFormLabels labels_with_picture() { return { assets::title_picture_jpeg(), VERSION }; }

// Clears the sink first, so texts, pictures and the star-free rectangle hold only this frame;
// uploads and the camera are not cleared and carry over between draws. Returns a copy of the
// texts.
std::vector<DrawnText> draw(LoginFormRig& rig, RecordingLoginSink& sink, LoginFormLabels const& labels)
{
    sink.clear();
    draw_login_form(*rig.form, sink, labels, rig.now_ms);
    return sink.texts;
}

TEST(LoginFormDrawing, TheScreenIsLaidOutAroundTheMiddleFromItsTop)
{
    // 8 x 12 cells: a line step of 21; a 960-unit window centres 10 steps and the 122-unit picture at 314.
    std::string const hint = "Press Enter and you'll receive an authentication code.";
    // One window height per case; star_free is empty when no picture is drawn, and texts lists
    // every line in draw order.
    struct Case {
        char const* what;
        float height;
        bool picture;
        std::optional<render::StarFreeRect> star_free;
        std::vector<DrawnText> texts;
    };
    Case const cases[] = {
        { "tall window", 960.0f, true, render::StarFreeRect { 460, 314, 820, 436 },
            { { "Sign in with your email address.", 512, 457, TextColour::Grey },
                { "a@b.c", 620, 499, TextColour::Grey }, { "_", 660, 499, TextColour::Grey },
                { hint, 424, 541, TextColour::Green }, { VERSION, 544, 897, TextColour::Blue } } },
        // top = (200 - 332) / 2 = -66: the rectangle is clamped at 0; the version sits two steps under the line after
        // the hint.
        { "short window", 200.0f, true, render::StarFreeRect { 460, 0, 820, 56 },
            { { "Sign in with your email address.", 512, 77, TextColour::Grey },
                { "a@b.c", 620, 119, TextColour::Grey }, { "_", 660, 119, TextColour::Grey },
                { hint, 424, 161, TextColour::Green }, { VERSION, 544, 224, TextColour::Blue } } },
        // Without the picture the title text takes one line step: top = (960 - 231) / 2.
        { "no picture", 960.0f, false, std::nullopt,
            { { "ZORVANE: QUELLIX", 576, 364, TextColour::Yellow },
                { "Sign in with your email address.", 512, 406, TextColour::Grey },
                { "a@b.c", 620, 448, TextColour::Grey }, { "_", 660, 448, TextColour::Grey },
                { hint, 424, 490, TextColour::Green }, { VERSION, 544, 897, TextColour::Blue } } },
    };
    // Four bytes the form cannot use as a picture, so this case takes the title-text layout and
    // sends no star-free rectangle.
    uint8_t const broken[] = { 0xFF, 0xD8, 0xFF, 0x00 };
    // Worked layout for the tall case: the picture spans 314 to 436 and is centred at 640 - 360 /
    // 2 = 460; the first line is one step under it at 457 and the field two steps further at 499.
    // The 5-character field sits at 640 - 5 * 4 = 620, with the caret right after it at 660.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LoginFormRig rig(persistence::SavedSession { "a@b.c", "", "" });
        RecordingLoginSink sink;
        sink.set_surface(1280.0f, c.height);
        LoginFormLabels const labels = c.picture ? labels_with_picture() : LoginFormLabels { broken, VERSION };
        EXPECT_EQ(draw(rig, sink, labels), c.texts);
        EXPECT_EQ(sink.star_free.has_value(), c.star_free.has_value());
        // Both are checked so that a missing rectangle fails only the has_value expectation above
        // and is never dereferenced.
        if (c.star_free && sink.star_free) {
            EXPECT_EQ(sink.star_free->left, c.star_free->left);
            EXPECT_EQ(sink.star_free->top, c.star_free->top);
            EXPECT_EQ(sink.star_free->right, c.star_free->right);
            EXPECT_EQ(sink.star_free->bottom, c.star_free->bottom);
        }
        ASSERT_EQ(sink.pictures.size(), c.picture ? 1u : 0u);
        if (c.picture) {
            auto const& picture = sink.pictures.front();
            EXPECT_EQ(picture.x, 460.0f);
            // The picture keeps the unclamped top, so the short window draws it at -66 while the
            // star-free rectangle starts at 0.
            EXPECT_EQ(picture.y, (c.height - 332.0f) / 2.0f);
            // The frame is in interface units; texture id 7 is the sink's first id.
            EXPECT_EQ(picture.frame.width, 360u);
            EXPECT_EQ(picture.frame.height, 122u);
            EXPECT_EQ(picture.frame.texture_id, 7u);
        }
    }
}

TEST(LoginFormDrawing, TheFieldShowsItsEndTheCodeCellsAndABlinkingCaret)
{
    LoginFormLabels const labels = labels_with_picture();
    {
        // A 60-character address shows its last 40; the caret follows the shown text.
        std::string const address = std::string(30, 'x') + "@" + std::string(29, 'y');
        LoginFormRig rig(persistence::SavedSession { address, "", "" });
        RecordingLoginSink sink;
        draw(rig, sink, labels);
        auto const field = sink.find(address.substr(20));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->x, 480);
        auto const caret = sink.find("_");
        ASSERT_TRUE(caret);
        EXPECT_EQ(caret->x, 480 + 40 * 8);
        struct Blink {
            double after_ms;
            bool shown;
        };
        // The caret shows for the first 500 ms of each 1000 ms cycle counted from caret_since_ms:
        // 499 shows, 500 and 999.9 hide, 1000 starts the second cycle, and 2600 is 600 ms into the
        // third, so hidden.
        for (auto const blink : { Blink { 499.0, true }, Blink { 500.0, false }, Blink { 999.9, false },
                 Blink { 1000.0, true }, Blink { 2600.0, false } }) {
            SCOPED_TRACE(blink.after_ms);
            rig.now_ms = rig.form->caret_since_ms() + blink.after_ms;
            draw(rig, sink, labels);
            EXPECT_EQ(sink.find("_").has_value(), blink.shown);
        }
    }
    // The code step: six slots and five spaces, eleven cells, never a caret.
    LoginFormRig rig;
    // Types "123" into the code step; the six slots and their spaces make "1 2 3 _ _ _", 11 cells
    // centred at 640 - 44 = 596.
    rig.reach_code_step();
    rig.type("123");
    RecordingLoginSink sink;
    draw(rig, sink, labels);
    auto const cells = sink.find("1 2 3 _ _ _");
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells->x, 640 - 11 * 8 / 2);
    // The blanks are part of the cells text, so no separate caret "_" is drawn.
    EXPECT_FALSE(sink.find("_"));
}

TEST(LoginFormDrawing, NoticeComesBeforeErrorAndAPendingRequestShowsItsStatus)
{
    LoginFormLabels const labels = labels_with_picture();
    LoginFormRig rig;
    // "nope" has no "@", so Enter raises the orange form error rather than sending a request.
    rig.type("nope");
    rig.press(KeyCode::Enter);
    RecordingLoginSink sink;
    draw(rig, sink, labels);
    auto const error = sink.find("That is not an email address.");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->colour, TextColour::Orange);

    // A notice takes the error's place: the error text is no longer drawn once the notice is set.
    rig.form->connect_failed("No data received (timeout)", rig.now_ms);
    draw(rig, sink, labels);
    EXPECT_FALSE(sink.find("That is not an email address."));
    auto const notice = sink.find("Could not connect to the game server. No data received (timeout)");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->colour, TextColour::Orange);
    // The notice takes its line and one more: the hint moves down two steps.
    auto const hint = sink.find("Press Enter and you'll receive an authentication code.");
    ASSERT_TRUE(hint);
    // 541 is the hint's row without a notice; the notice adds two steps of 21.
    EXPECT_EQ(hint->y, 541 + 2 * 21);

    // The field becomes "nope@x" and Enter sends it; while the request is pending the status
    // replaces the hint at row 541, and the caret is hidden.
    rig.type("@x");
    rig.press(KeyCode::Enter);
    draw(rig, sink, labels);
    auto const status = sink.find("Sending the code...");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->colour, TextColour::Yellow);
    EXPECT_EQ(status->y, 541);
    EXPECT_FALSE(sink.find("Press Enter and you'll receive an authentication code."));
    EXPECT_FALSE(sink.find("_"));
}

TEST(LoginFormDrawing, TheStatusAndUpdateLinesFollowTheCheck)
{
    namespace status = update::update_status;
    // The orange update line when a failed check meets a version below the minimum.
    std::string const site_text = "The update failed. Get the new version at https://zorvane.net.";
    struct Case {
        char const* what;
        std::vector<update::UpdateStatus> statuses;
        bool sign_in;
        /// The line under the field (status or hint) and its row.
        DrawnText status_line;
        std::optional<DrawnText> update_line;
    };
    // The signed-in step: the hint "Press Enter to play." at y 499; the version at 897, the update line at 918.
    Case const cases[] = {
        { "checking", {}, false, { "Press Enter to play.", 0, 499, TextColour::Green },
            DrawnText { "Checking for updates...", 0, 918, TextColour::Blue } },
        { "held sign-in", {}, true, { "Checking for updates...", 0, 499, TextColour::Yellow },
            DrawnText { "Checking for updates...", 0, 918, TextColour::Blue } },
        { "up to date", { status::UpToDate {} }, false, { "Press Enter to play.", 0, 499, TextColour::Green },
            DrawnText { "Up to date.", 0, 918, TextColour::Blue } },
        { "downloading", { status::Downloading { "0.2.0", 42 } }, false,
            { "Press Enter to play.", 0, 499, TextColour::Green },
            DrawnText { "Downloading v0.2.0: 42%", 0, 918, TextColour::Yellow } },
        { "ready", { status::Ready { "0.2.0" } }, false, { "Press Enter to play.", 0, 499, TextColour::Green },
            DrawnText { "v0.2.0 installs the next time you start the game.", 0, 918, TextColour::Blue } },
        { "ready below the minimum", { status::BelowMinimum {}, status::Ready { "0.2.0" } }, true,
            { "This version can no longer connect.", 0, 499, TextColour::Orange },
            DrawnText { "Restarting into v0.2.0...", 0, 918, TextColour::Yellow } },
        { "failed", { status::Failed {} }, false, { "Press Enter to play.", 0, 499, TextColour::Green },
            DrawnText { "Could not check for updates.", 0, 918, TextColour::Blue } },
        { "failed below the minimum", { status::Failed {}, status::BelowMinimum {} }, false,
            { "This version can no longer connect.", 0, 499, TextColour::Orange },
            DrawnText { site_text, 0, 918, TextColour::Orange } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Statuses are queued before the form exists, and the poll below reads them.
        auto [sender, receiver] = base::make_channel<update::UpdateStatus>();
        for (auto const& s : c.statuses)
            (void)sender.send(s);
        // The check starts at 1000 ms, the rig's own now_ms, so no time has passed for the
        // five-second fallback.
        LoginFormRig rig(DRAWN_SIGNED_IN, update::UpdateCheck::running(std::move(receiver), 1000.0));
        // Enter at the signed-in step while the check runs holds the sign-in, which turns the hint
        // into a yellow status line.
        if (c.sign_in)
            rig.press(KeyCode::Enter);
        (void)rig.poll();
        RecordingLoginSink sink;
        auto const texts = draw(rig, sink, labels_with_picture());
        // Signed in as Ace, the status line, the version line and the update line.
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0].text, "Signed in as Ace");
        // Expectations carry x 0 and are centred here: x = 640 - length * 4, half the text's width
        // at 8 units a glyph.
        auto centred = [](DrawnText line) {
            line.x = 640 - static_cast<int32_t>(line.text.size()) * 4;
            return line;
        };
        EXPECT_EQ(texts[1], centred(c.status_line));
        EXPECT_EQ(texts[2], (DrawnText { VERSION, 544, 897, TextColour::Blue }));
        EXPECT_EQ(texts[3], centred(*c.update_line));
    }
}

TEST(LoginFormDrawing, TheStarsDriftAndStartOverEveryHalfHour)
{
    LoginFormRig rig;
    RecordingLoginSink sink;
    struct Case {
        double after_s;
        std::array<float, 2> centre;
    };
    // The camera starts at (256, 512) and moves 0.6 and 0.25 tiles a second; 10 s gives (262,
    // 514.5), 1810 s wraps past 1800 s to the same point, and 1799 s is the last second before the
    // wrap.
    for (auto const c :
        { Case { 0.0, { 256.0f, 512.0f } }, Case { 10.0, { 262.0f, 514.5f } }, Case { 1810.0, { 262.0f, 514.5f } },
            Case { 1799.0, { 256.0f + 0.6f * 1799.0f, 512.0f + 0.25f * 1799.0f } } }) {
        SCOPED_TRACE(c.after_s);
        // Time is measured from the form's creation, not from the rig's start.
        rig.now_ms = rig.form->created_ms() + c.after_s * 1000.0;
        draw(rig, sink, labels_with_picture());
        EXPECT_NEAR(sink.camera[0], c.centre[0], 1e-3);
        EXPECT_NEAR(sink.camera[1], c.centre[1], 1e-3);
    }
}

TEST(LoginFormDrawing, ThePictureIsMadeOncePerInterfaceScaleUnderOneTexture)
{
    LoginFormRig rig;
    RecordingLoginSink sink;
    // At scale 2 the 360 x 122 picture is uploaded at 720 x 244 physical pixels.
    sink.set_surface(2560.0f, 1920.0f, 2.0f);
    draw(rig, sink, labels_with_picture());
    // A second draw at the same scale uploads nothing, so four draws make three uploads.
    draw(rig, sink, labels_with_picture());
    sink.set_surface(1280.0f, 960.0f, 1.0f);
    draw(rig, sink, labels_with_picture());
    sink.set_surface(1920.0f, 1440.0f, 1.5f);
    draw(rig, sink, labels_with_picture());
    ASSERT_EQ(sink.uploads.size(), 3u);
    EXPECT_EQ(sink.uploads[0].width, 720u);
    EXPECT_EQ(sink.uploads[0].height, 244u);
    EXPECT_FALSE(sink.uploads[0].previous);
    EXPECT_EQ(sink.uploads[1].width, 360u);
    // The new size goes to the existing texture: previous is 7, and the sink returns it unchanged.
    EXPECT_EQ(sink.uploads[1].previous, 7u);
    EXPECT_EQ(sink.uploads[2].width, 540u);
    // 122 * 1.5 = 183 and 360 * 1.5 = 540.
    EXPECT_EQ(sink.uploads[2].height, 183u);
    // Still 360 x 122 interface units, on whole physical pixels.
    auto const& picture = sink.pictures.back();
    EXPECT_EQ(picture.frame.width, 360u);
    // The position times the scale is a whole number, so the picture starts on a physical pixel.
    EXPECT_FLOAT_EQ(picture.x * 1.5f, std::round(picture.x * 1.5f));
    EXPECT_FLOAT_EQ(picture.y * 1.5f, std::round(picture.y * 1.5f));
}

}
}
