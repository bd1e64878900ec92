// The sign-in screen's layout and its sink on the renderer's CPU frame.
#include "login_form/login_form_drawing.h"

#include "base/font_text.h"
#include "base/layer.h"
#include "base/unicode.h"
#include "login_form/login_form_log_targets.h"
#include "render/camera.h"
#include "render/image_decode.h"
#include "render/image_resample.h"
#include "render/render_frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace quellix::login_form {

namespace {

/// The title picture is exactly this size; anything else in its place is refused before decoding.
constexpr uint32_t PICTURE_FILE_WIDTH = 1080;
// With the width, this is passed to ImageLimits::exactly in ensure_picture, so a file of any other
// size fails to decode and the title text is drawn in its place.
constexpr uint32_t PICTURE_FILE_HEIGHT = 367;
/// The stars' drift starts over after this many seconds.
constexpr double DRIFT_PERIOD_SECONDS = 1800.0;

using game_view::TextColour;

// The colours of the form's lines.
constexpr TextColour ROW_TEXT = TextColour::Grey;
// Hints stand out in green, errors in orange, and the status line in yellow, which update_row also
// uses when an update matters.
constexpr TextColour ROW_HINT = TextColour::Green;
constexpr TextColour ROW_VERSION = TextColour::Blue;
constexpr TextColour ROW_STATUS = TextColour::Yellow;
constexpr TextColour ROW_ERROR = TextColour::Orange;

/// Makes the title picture's texture for interface scale `scale` when the cache does not hold one; false when the
/// picture cannot be decoded or uploaded (the title text stands in, and the next frame tries again).
bool ensure_picture(PictureCache& cache, LoginFormSink& sink, std::span<uint8_t const> jpeg, float scale)
{
    // A texture already built at the current scale is reused as it is; any change of scale decodes
    // and resamples the JPEG again.
    if (cache.built && cache.scale == scale)
        return true;
    // Cleared before the attempt so that a failure below leaves the cache unbuilt, while
    // texture_id is kept for upload_picture to overwrite in place.
    cache.built = false;
    auto decoded = render::decode_image(jpeg, render::ImageLimits::exactly(PICTURE_FILE_WIDTH, PICTURE_FILE_HEIGHT));
    if (!decoded) {
        // std::exchange returns the old flag and sets it, so only the first failure is logged even
        // though decoding is retried every frame.
        if (!std::exchange(cache.failure_logged, true))
            LOGIN_FORM_LOG.warn("the title picture cannot be shown: {}", render::to_string(decoded.error()));
        return false;
    }
    // The texture size in pixels is the logical size times the scale, rounded. For example, a
    // logical 100 at scale 1.5 gives 150. The max keeps a tiny scale from asking for a zero-sized
    // texture.
    auto const width = static_cast<uint32_t>(std::max(1L, std::lround(PICTURE_LOGICAL_WIDTH * scale)));
    auto const height = static_cast<uint32_t>(std::max(1L, std::lround(PICTURE_LOGICAL_HEIGHT * scale)));
    auto const resized = render::resample_lanczos3(*decoded, width, height);
    // Passing the cached id lets the sink replace that texture instead of making another. On
    // failure, built stays false and the next frame tries again.
    auto const id = sink.upload_picture(resized, cache.texture_id);
    if (!id)
        return false;
    cache.built = true;
    cache.scale = scale;
    cache.texture_id = *id;
    cache.texture_width = width;
    cache.texture_height = height;
    return true;
}

/// The form's lines in interface units, laid out from the top down.
class Layout {
public:
    // Text is centred on half the width. Wrapping leaves four cells free at each side, clamped at
    // zero for a window narrower than eight cells.
    Layout(LoginFormSink& sink, game_view::ViewScreen const& screen, int32_t width)
        : m_sink(sink)
        , m_cell_width(screen.cell_width)
        , m_centre(width / 2)
        , m_wrap_width(static_cast<uint32_t>(std::max(0, width - 8 * screen.cell_width)))
    {
    }

    /// x of a text centred on the middle line.
    int32_t centred_x(std::string_view text) const
    {
        auto const cells = static_cast<int32_t>(base::glyph_count(text));
        // Each glyph is taken as one cell wide. For example, 10 glyphs of 8 units about a centre
        // of 400 start at x 360.
        return m_centre - cells * m_cell_width / 2;
    }
    void centred(std::string_view text, int32_t y, TextColour row) const
    {
        game_view::TextCommand command;
        // Font 1 is the font whose cell screen() reports and wrap() measures with, so widths and
        // wrapping agree.
        command.font = 1;
        command.text = text;
        command.x = centred_x(text);
        command.y = y;
        command.layer = LOGIN_FORM_LAYER;
        command.colour = row;
        m_sink.text(command);
    }
    /// Each wrapped line centred, one line step apart; y moves past them.
    void wrapped(std::string_view text, int32_t& y, int32_t line, TextColour row) const
    {
        // Each piece is centred on its own, so the lines of a wrapped paragraph can start at
        // different x.
        for (auto const& piece : m_sink.wrap(m_wrap_width, text)) {
            centred(piece, y, row);
            y += line;
        }
    }

private:
    LoginFormSink& m_sink;
    int32_t m_cell_width;
    int32_t m_centre;
    uint32_t m_wrap_width;
};

/// What the field shows: the code's six slots, else the text's last characters.
std::string shown_field(std::string const& field, FieldKind kind)
{
    // Code fields index bytes, one per slot, with spaces between slots and '_' for unfilled ones.
    // With six slots, "12" shows as "1 2 _ _ _ _".
    if (kind == FieldKind::Code) {
        std::string slots;
        for (std::size_t i = 0; i < field_cap(FieldKind::Code); ++i) {
            if (i > 0)
                slots += ' ';
            slots += i < field.size() ? field[i] : '_';
        }
        return slots;
    }
    // The length is counted in code points, so a multi-byte character takes one of the shown
    // places.
    std::size_t const count = base::character_count(field);
    if (count <= SHOWN_FIELD_CHARACTERS)
        return field;
    // Skip the first characters (each malformed byte counts as one, as in the count).
    std::size_t skip = count - SHOWN_FIELD_CHARACTERS;
    std::size_t offset = 0;
    // Steps forward one code point at a time to a byte offset. For example, 45 characters skip 5
    // and show the last 40, which is where the caret sits.
    while (skip > 0 && offset < field.size()) {
        (void)base::detail::next_code_point(field, offset);
        --skip;
    }
    return field.substr(offset);
}

/// The update line's colour row for a status.
TextColour update_row(update::UpdateStatus const& status, bool below_minimum)
{
    // A download always shows in the status colour. Ready and Failed stand out only when this
    // build is below the minimum; otherwise they and every other status are drawn in the version
    // colour.
    if (std::holds_alternative<update::update_status::Downloading>(status))
        return ROW_STATUS;
    if (std::holds_alternative<update::update_status::Ready>(status))
        return below_minimum ? ROW_STATUS : ROW_VERSION;
    if (std::holds_alternative<update::update_status::Failed>(status))
        return below_minimum ? ROW_ERROR : ROW_VERSION;
    return ROW_VERSION;
}

}

std::string version_line(std::string_view version, std::string_view commit)
{
    // For example, version "0.1.5" and commit "abc" give "v0.1.5 (abc) classic".
    return fmt::format("v{} ({}) {}", version, commit, "classic");
}

void draw_login_form(LoginForm& form, LoginFormSink& sink, LoginFormLabels const& labels, double now_ms)
{
    // The form's view is refreshed before anything is drawn, so the prompts, field and status all
    // reflect now_ms.
    auto const view = form.refresh_view(now_ms);
    auto const screen = sink.screen();
    float const scale = game_view::ui_scale(screen);
    auto const [ui_width, ui_height] = game_view::ui_size(screen);
    // Clamping to half of INT32_MAX keeps the casts in range and leaves room for sums such as top
    // + header.
    auto const width = static_cast<int32_t>(std::min<uint32_t>(ui_width, INT32_MAX / 2));
    auto const height = static_cast<int32_t>(std::min<uint32_t>(ui_height, INT32_MAX / 2));
    // The line step is 1.75 glyph cells. For example, a cell 16 high gives a step of 28.
    int32_t const line = static_cast<int32_t>(std::lround(screen.cell_height * 1.75));
    int32_t const cx = width / 2;
    Layout const layout(sink, screen, width);

    bool const has_picture = ensure_picture(form.picture(), sink, labels.picture_jpeg, scale);
    // The header is the picture's logical height when it is shown, else one line for the title
    // text.
    int32_t const header = has_picture ? static_cast<int32_t>(PICTURE_LOGICAL_HEIGHT) : line;
    // Signed, toward zero: a window too short for the block gives a negative top.
    int32_t const top = (height - (10 * line + header)) / 2;

    // Seconds since the form was made, clamped at zero and wrapped at the drift period, so the
    // camera jumps back to its start every half hour rather than drifting without bound.
    double const seconds = std::fmod(std::max(0.0, now_ms - form.created_ms()) / 1000.0, DRIFT_PERIOD_SECONDS);
    // The stars drift from tile (256, 512) at 0.6 and 0.25 tiles a second. After 100 seconds the
    // centre is (316, 537).
    sink.set_camera(static_cast<float>(256.0 + 0.6 * seconds), static_cast<float>(512.0 + 0.25 * seconds));

    if (has_picture) {
        int32_t const half = static_cast<int32_t>(PICTURE_LOGICAL_WIDTH / 2);
        auto const edge = [](int32_t v) { return static_cast<uint32_t>(std::max(0, v)); };
        // The star-free rectangle is unsigned, so edge clamps a negative top or left to zero
        // before the cast.
        sink.set_star_free_rect({ edge(cx - half), edge(top), edge(cx + half), edge(top + header) });
        // Snaps a position to whole device pixels. For example, at scale 1.5, 101 becomes
        // round(151.5) / 1.5 = 101.33.
        auto const snap = [scale](int32_t v) { return std::round(static_cast<float>(v) * scale) / scale; };
        auto const& cache = form.picture();
        render::SpriteFrame frame;
        // The sprite samples the whole texture, from (0, 0) across a full unit in u and v.
        frame.u0 = 0.0f;
        frame.v0 = 0.0f;
        frame.du = 1.0f;
        frame.dv = 1.0f;
        frame.width = PICTURE_LOGICAL_WIDTH;
        frame.height = PICTURE_LOGICAL_HEIGHT;
        frame.texture_id = cache.texture_id.value_or(render::NO_TEXTURE);
        sink.picture(frame, snap(cx - half), snap(top), LOGIN_FORM_LAYER);
    } else {
        layout.centred(TITLE_TEXT, top, ROW_STATUS);
    }

    // The first prompt starts one line below the header. A blank line then follows the last
    // prompt.
    int32_t y = top + header + line;
    for (auto const& prompt : view.prompts)
        layout.wrapped(prompt, y, line, ROW_TEXT);
    y += line;

    if (view.field) {
        auto const shown = shown_field(form.field(), view.field_kind);
        layout.centred(shown, y, ROW_TEXT);
        // The caret is on for the first 500 ms of each second since it last moved. For example,
        // 1234 ms is on and 1700 ms is off; a negative gap keeps it off.
        auto const since = static_cast<int64_t>(std::floor(now_ms - form.caret_since_ms()));
        bool const blink_on = since >= 0 && since % 1000 <= 499;
        // Code fields get no caret, since their slots show the position. No caret is drawn while a
        // status is shown either.
        if (view.field_kind != FieldKind::Code && !view.status && blink_on) {
            game_view::TextCommand caret;
            caret.font = 1;
            caret.text = "_";
            // The caret goes one cell past the shown text's last glyph, using the same centring as
            // the text itself.
            caret.x = layout.centred_x(shown) + static_cast<int32_t>(base::glyph_count(shown)) * screen.cell_width;
            caret.y = y;
            caret.layer = LOGIN_FORM_LAYER;
            caret.colour = ROW_TEXT;
            sink.text(caret);
        }
        // The field line is followed by one blank line.
        y += 2 * line;
    }

    // The form's notice takes precedence over the view's error. Nothing is drawn, and y does not
    // move, when neither is set.
    if (auto const& message = form.notice() ? form.notice() : view.error) {
        layout.wrapped(*message, y, line, ROW_ERROR);
        y += line;
    }

    auto const& check = form.update_check();
    // Exactly one line is drawn here. In order of precedence: the below-minimum warning, the held
    // check, the view's status, then the hint.
    if (check.is_running() && check.below_minimum())
        layout.centred("This version can no longer connect.", y, ROW_ERROR);
    else if (form.held())
        layout.centred("Checking for updates...", y, ROW_STATUS);
    else if (view.status)
        layout.centred(*view.status, y, ROW_STATUS);
    else
        layout.wrapped(view.hint, y, line, ROW_HINT);

    // Three lines above the bottom, but never less than two lines below the content. A short
    // window pushes the version line down instead of overlapping the form.
    int32_t const version_y = std::max(height - 3 * line, y + 2 * line);
    layout.centred(labels.version_line, version_y, ROW_VERSION);
    if (check.is_running()) {
        // The update line goes under the version line only while a check runs and only when its
        // status has text.
        if (auto const text = update::update_status_text(check.latest(), check.below_minimum()))
            layout.centred(*text, version_y + line, update_row(check.latest(), check.below_minimum()));
    }
}

RenderFrameLoginSink::RenderFrameLoginSink(render::RenderFrame& frame, render::TextureMaker& textures)
    : m_frame(frame)
    , m_textures(textures)
{
}

game_view::ViewScreen RenderFrameLoginSink::screen() const
{
    auto const [width, height] = m_frame.surface_size();
    auto const& font = m_frame.text().font(1);
    // The surface size, the frame's scales and font 1's glyph cell together make up the screen the
    // layout measures against.
    return game_view::ViewScreen { static_cast<float>(width), static_cast<float>(height), m_frame.scales(),
        font.cell_width, font.cell_height };
}

void RenderFrameLoginSink::set_camera(float x_tiles, float y_tiles)
{
    m_frame.world_camera().centre = { x_tiles, y_tiles };
}

void RenderFrameLoginSink::set_star_free_rect(render::StarFreeRect rect) { m_frame.set_star_free_rect(rect); }

void RenderFrameLoginSink::text(game_view::TextCommand const& command)
{
    // colour_row turns the TextColour into the frame's colour row. Position and layer pass through
    // unchanged, in interface units.
    m_frame.text().draw_text(m_frame.sprites(), m_frame.ui_camera(), command.font, command.text, command.x, command.y,
        command.layer, simulation::colour_row(command.colour), command.align, command.opacity);
}

void RenderFrameLoginSink::picture(render::SpriteFrame const& frame, float x, float y, Layer layer)
{
    auto& camera = m_frame.ui_camera();
    // Drawn through the interface camera, with its matrix and units per pixel, at the layer's
    // depth.
    m_frame.sprites().push_sprite(
        render::view_matrix(camera), camera.units_per_pixel, frame, x, y, base::layer_depth(layer), 1.0f);
}

std::vector<std::string> RenderFrameLoginSink::wrap(uint32_t max_width, std::string_view text) const
{
    return m_frame.text().wrap_text_lines(1, max_width, text);
}

std::optional<uint32_t> RenderFrameLoginSink::upload_picture(
    render::RgbaImage const& image, std::optional<uint32_t> previous)
{
    // The old texture is replaced in place when possible, keeping its id. If replacing fails, a
    // new texture is made.
    if (previous && m_textures.replace_texture_image(*previous, image))
        return previous;
    uint32_t const id = m_textures.make_texture(image);
    // NO_TEXTURE from make_texture means the texture could not be made; ensure_picture then keeps
    // the title text.
    if (id == render::NO_TEXTURE)
        return std::nullopt;
    return id;
}

}
