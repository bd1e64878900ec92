// The spectator's HUD on the interface: the anchor points screen objects hang on, the followed player's figures
// and the XRadar icon, drawn in the classic ship HUD's place while the own player spectates.
#pragma once

#include "game_view/spectate_hud.h"
#include "game_view/view_context.h"

namespace quellix::game_view {

/// Draws `hud`, the spectator's HUD as spectate_hud made it for this frame.
void draw_spectate_hud(ViewContext& context, SpectateHud const& hud);

}
