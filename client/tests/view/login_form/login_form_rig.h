// The login form over the real e-mail sign-in flow with a scripted service and an in-memory saved sign-in, a
// clipboard the test fills, and a sink that records the drawing as data.
#pragma once

#include "login_form/login_form.h"
#include "login_form/login_form_drawing.h"
#include "support/scripted_auth_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellix::test {

// The form owns the sign-in flow, and flow is a borrowed pointer into it that stays valid while
// form holds a value. Tests advance now_ms by hand; every call passes it on.
struct LoginFormRig {
    ScriptedService service;
    // The in-memory saved sign-in, which the store lambdas read and overwrite; tests compare it
    // after sign-in changes.
    std::optional<persistence::SavedSession> stored;
    std::optional<std::string> clipboard;
    identity::EmailSignIn* flow { nullptr };
    std::optional<login_form::LoginForm> form;
    double now_ms { 1000.0 };

    explicit LoginFormRig(std::optional<persistence::SavedSession> saved = std::nullopt,
        update::UpdateCheck check = update::UpdateCheck::disabled())
        : stored(std::move(saved))
    {
        // Both lambdas capture this, so the store reads and writes this rig's stored member.
        identity::SessionStore store { [this] { return stored; },
            [this](persistence::SavedSession const& session) { stored = session; } };
        // The flow posts requests through the scripted service and queues its background work in
        // service.started.
        auto owned = std::make_unique<identity::EmailSignIn>(service.poster(), store, service.spawner());
        flow = owned.get();
        form.emplace(
            std::move(owned), std::move(check), [this] { return clipboard; }, now_ms);
    }

    void type(std::string_view text) { form->text(text, now_ms); }
    void press(input::KeyCode key) { form->key(key, true, now_ms); }
    // Fills the clipboard and presses V with the command key held, then releases it, so the paste
    // path is taken.
    void paste(std::string text)
    {
        clipboard = std::move(text);
        form->set_command_held(true);
        press(input::KeyCode::KeyV);
        form->set_command_held(false);
    }
    std::optional<identity::SignInResult> poll() { return form->poll(now_ms); }

    /// Through the e-mail step to the code step.
    void reach_code_step()
    {
        type("pilot@example.org");
        press(input::KeyCode::Enter);
        // Answers the pending address request with an empty object; the poll applies it, gives no
        // sign-in result, and moves the flow to the code step.
        service.answer_next(nlohmann::json::object());
        EXPECT_FALSE(poll());
        // ASSERT inside a void helper only returns from the helper; the calling test continues.
        ASSERT_EQ(flow->view().step, identity::SignInStep::Code);
    }
};

struct DrawnText {
    std::string text;
    int32_t x { 0 };
    int32_t y { 0 };
    game_view::TextColour colour { game_view::TextColour::Grey };
    // Defaulted equality compares text, position and colour, so one expectation fixes all four.
    bool operator==(DrawnText const&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, DrawnText const& drawn)
{
    // Prints the colour as its row number, so gtest failures show readable values.
    return out << '"' << drawn.text << "\" at (" << drawn.x << ", " << drawn.y << ") row "
               << int { simulation::colour_row(drawn.colour) };
}

class RecordingLoginSink final : public login_form::LoginFormSink {
public:
    /// 1280 x 960 at scale 1, font 1's 8 x 12 cell.
    RecordingLoginSink()
    {
        m_screen.surface_width = 1280.0f;
        m_screen.surface_height = 960.0f;
    }

    game_view::ViewScreen screen() const override { return m_screen; }
    void set_camera(float x_tiles, float y_tiles) override { camera = { x_tiles, y_tiles }; }
    void set_star_free_rect(render::StarFreeRect rect) override { star_free = rect; }
    void text(game_view::TextCommand const& command) override
    {
        // Each text command is checked for the form's layer and font 1 as it arrives.
        EXPECT_EQ(command.layer, login_form::LOGIN_FORM_LAYER);
        EXPECT_EQ(command.font, 1);
        texts.push_back({ std::string(command.text), command.x, command.y, command.colour });
    }
    void picture(render::SpriteFrame const& frame, float x, float y, base::Layer layer) override
    {
        EXPECT_EQ(layer, login_form::LOGIN_FORM_LAYER);
        pictures.push_back({ frame, x, y });
    }
    /// Words broken at spaces so that no line passes `max_width` at 8 units a glyph.
    std::vector<std::string> wrap(uint32_t max_width, std::string_view text) const override
    {
        std::vector<std::string> lines;
        std::string line;
        std::size_t start = 0;
        while (start <= text.size()) {
            auto end = text.find(' ', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string const word(text.substr(start, end - start));
            if (!line.empty() && (line.size() + 1 + word.size()) * 8 > max_width) {
                lines.push_back(line);
                line.clear();
            }
            line += line.empty() ? word : " " + word;
            start = end + 1;
        }
        if (!line.empty())
            lines.push_back(line);
        return lines;
    }
    std::optional<uint32_t> upload_picture(render::RgbaImage const& image, std::optional<uint32_t> previous) override
    {
        uploads.push_back({ image.width, image.height, previous });
        // With a previous id the same id comes back; otherwise ids are handed out from 7 upward.
        return previous.value_or(next_id++);
    }

    void set_surface(float width, float height, float scale = 1.0f)
    {
        m_screen.surface_width = width;
        m_screen.surface_height = height;
        m_screen.scales.dpi_scale = scale;
    }
    // Uploads, camera and next_id are kept, so texture reuse can be checked across draws.
    void clear()
    {
        texts.clear();
        pictures.clear();
        star_free.reset();
    }
    std::optional<DrawnText> find(std::string_view text) const
    {
        for (auto const& drawn : texts)
            if (drawn.text == text)
                return drawn;
        return std::nullopt;
    }

    struct Picture {
        render::SpriteFrame frame;
        float x;
        float y;
    };
    struct Upload {
        uint32_t width;
        uint32_t height;
        std::optional<uint32_t> previous;
    };
    std::array<float, 2> camera { 0.0f, 0.0f };
    std::optional<render::StarFreeRect> star_free;
    std::vector<DrawnText> texts;
    std::vector<Picture> pictures;
    std::vector<Upload> uploads;
    // The first texture id handed out; drawing tests expect 7.
    uint32_t next_id { 7 };

private:
    game_view::ViewScreen m_screen;
};

}
