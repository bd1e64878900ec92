// The log targets of the renderer, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::render {

/// The render state and its textures, the frame's acquisition and pacing, and the renderer's environment switches.
inline constexpr base::LogTarget RENDER_STATE_LOG { "quellix::render::render_state" };
/// The frame deadline's feedback.
inline constexpr base::LogTarget FRAME_DEADLINE_LOG { "quellix::render::frame_deadline" };
/// Loading and composing the sprite sheets.
inline constexpr base::LogTarget GAME_SPRITES_LOG { "quellix::render::game_sprites" };
/// The drawable acquisition worker.
inline constexpr base::LogTarget NATIVE_ACQUIRE_LOG { "quellix::render::native_acquire" };
/// The "present-wait" worker.
inline constexpr base::LogTarget PRESENT_WAIT_LOG { "quellix::render::present_wait" };
/// Sprite pushes and the upload plan.
inline constexpr base::LogTarget SPRITE_RENDERER_LOG { "quellix::render::sprite_renderer" };
/// The frame statistics' report.
inline constexpr base::LogTarget FRAME_STATS_LOG { "quellix::frame_stats" };
/// The frame trace and the draw trace.
inline constexpr base::LogTarget FRAME_TRACE_LOG { "quellix::frame_trace" };

}
