// The draw list, its recorder, and its replay command by command.
#include "game_view/draw_list.h"

#include "base/verify.h"

#include <cstring>

namespace quellix::game_view {

namespace {

// Every recorder method for a command that a list cannot keep ends here, so recording such a
// command stops the program instead of losing the command silently.
[[noreturn]] void not_kept(char const* what)
{
    base::panic(std::string("a draw list keeps texts, rectangles, panels, sprites and anchors, not ") + what);
}

}

bool PreparedGlyphsKey::same_as(PreparedGlyphsKey const& other) const
{
    // The scale is compared by its bytes like the view, so a NaN scale with the same bits still
    // matches where `==` would not, and the glyphs are not prepared afresh on every frame.
    return fonts_serial == other.fonts_serial && render::same_bytes(view, other.view)
        && std::memcmp(&scale, &other.scale, sizeof scale) == 0;
}

void DrawList::clear()
{
    // The shared glyph buffer is kept: the next prepare_glyphs either clears it or, while a frame
    // still holds it, replaces it.
    m_entries.clear();
    m_texts.clear();
    m_bytes.clear();
    m_rects.clear();
    m_panels.clear();
    m_sprites.clear();
    m_anchors.clear();
    m_runs.clear();
    m_prepared_entries.clear();
    m_glyphs_prepared = false;
}

void DrawList::text(TextCommand const& command)
{
    // The entry's index is the text's place in m_texts before the push.
    m_entries.push_back(Entry { Kind::Text, static_cast<uint32_t>(m_texts.size()) });
    // Only an offset and a length into m_bytes are stored, since the caller's text may not outlive
    // this call.
    m_texts.push_back(StoredText { command, m_bytes.size(), command.text.size() });
    m_bytes.append(command.text);
    // Any new command, whatever its kind, makes the prepared glyphs stale.
    m_glyphs_prepared = false;
}

TextCommand DrawList::text_at(std::size_t index) const
{
    auto const& stored = m_texts[index];
    TextCommand command = stored.command;
    // The view is rebuilt on each call because appending texts can reallocate m_bytes, so a view
    // taken when recording could dangle.
    command.text = std::string_view(m_bytes).substr(stored.offset, stored.length);
    return command;
}

bool DrawList::glyphs_prepared_for(PreparedGlyphsKey const& key) const
{
    return m_glyphs_prepared && m_glyphs_key.same_as(key);
}

void DrawListRecorder::start_frame(float, uint32_t) { not_kept("a frame's start"); }
void DrawListRecorder::begin_frame(FrameSetup const&) { not_kept("a frame's setup"); }
void DrawListRecorder::set_camera(float, float) { not_kept("a camera"); }
void DrawListRecorder::outline(OutlineCommand const&) { not_kept("outlines"); }
void DrawListRecorder::particle(ParticleCommand const&) { not_kept("font pixels"); }
void DrawListRecorder::aim_line(AimLineCommand const&) { not_kept("the aim line"); }
void DrawListRecorder::marker(render::Marker const&) { not_kept("markers"); }
void DrawListRecorder::set_star_free_rect(render::StarFreeRect const&) { not_kept("the star-free rectangle"); }

void DrawList::replay_each(ViewSink& sink) const
{
    // The recorded entries are used, so each Text index addresses m_texts and the text is laid out
    // afresh.
    replay(entries(), sink, [&](uint32_t index) { sink.text(text_at(index)); });
}

}
