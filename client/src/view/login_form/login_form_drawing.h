// The sign-in screen's drawing: the title picture (or the title text), the prompts, the field and its caret, the
// notice or error, one status line, the version line and the update line, centred on the screen's middle, on the
// top layer over the drifting stars. Everything goes through a narrow sink, as the game view's drawing does: the
// renderer's sink puts it on the CPU frame, tests record it.
#pragma once

#include "game_view/view_sink.h"
#include "login_form/login_form.h"
#include "render/image.h"
#include "render/sprite_renderer.h"
#include "render/star_free_rect.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::render {
class RenderFrame;
}

namespace quellix::login_form {

using base::Layer;

class LoginFormSink {
public:
    virtual ~LoginFormSink() = default;
    /// The surface, the scales and font 1's glyph cell.
    virtual game_view::ViewScreen screen() const = 0;
    /// The world camera's centre in tiles (the stars behind the screen follow it).
    virtual void set_camera(float x_tiles, float y_tiles) = 0;
    /// The rectangle in which no stars are drawn this frame (interface units).
    virtual void set_star_free_rect(render::StarFreeRect rect) = 0;
    /// One line of bitmap-font text in interface units.
    virtual void text(game_view::TextCommand const& command) = 0;
    /// A picture of the form's own texture at (x, y) interface units, `frame.width` x `frame.height` of them.
    virtual void picture(render::SpriteFrame const& frame, float x, float y, Layer layer) = 0;
    /// `text` broken into lines of at most `max_width` interface units by font 1's word wrap.
    virtual std::vector<std::string> wrap(uint32_t max_width, std::string_view text) const = 0;
    /// Makes a texture of `image`, or, given the id of one made before, puts the image in its place under the same
    /// id. The id, or none when the texture could not be made.
    virtual std::optional<uint32_t> upload_picture(render::RgbaImage const& image, std::optional<uint32_t> previous)
        = 0;
};

/// What the screen shows beside the form's state.
struct LoginFormLabels {
    /// The title picture's JPEG file.
    std::span<uint8_t const> picture_jpeg;
    /// "v{version} ({commit}) {renderer}".
    std::string version_line;
};

/// The version line of a build, e.g. "v0.1.5 (<commit>) classic".
std::string version_line(std::string_view version, std::string_view commit);

inline constexpr Layer LOGIN_FORM_LAYER = Layer::Top;
/// The title text shown when the picture cannot be decoded.
inline constexpr std::string_view TITLE_TEXT = "ZORVANE: QUELLIX";
/// The most characters of an e-mail address or pilot name the field shows: the end, where the caret is.
inline constexpr std::size_t SHOWN_FIELD_CHARACTERS = 40;

/// Draws one frame of the sign-in screen at `now_ms` (process clock) and moves the star camera.
void draw_login_form(LoginForm& form, LoginFormSink& sink, LoginFormLabels const& labels, double now_ms);

/// The sink on the renderer's CPU frame, with `textures` for the picture.
class RenderFrameLoginSink final : public LoginFormSink {
public:
    RenderFrameLoginSink(render::RenderFrame& frame, render::TextureMaker& textures);

    game_view::ViewScreen screen() const override;
    void set_camera(float x_tiles, float y_tiles) override;
    void set_star_free_rect(render::StarFreeRect rect) override;
    void text(game_view::TextCommand const& command) override;
    void picture(render::SpriteFrame const& frame, float x, float y, Layer layer) override;
    std::vector<std::string> wrap(uint32_t max_width, std::string_view text) const override;
    std::optional<uint32_t> upload_picture(render::RgbaImage const& image, std::optional<uint32_t> previous) override;

private:
    render::RenderFrame& m_frame;
    render::TextureMaker& m_textures;
};

}
