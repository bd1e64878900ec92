// The spectator's HUD on the interface: the anchor points screen objects hang on, the followed player's figures
// and the XRadar icon, drawn in the classic ship HUD's place while the own player spectates.
#pragma once

#include "game_view/view_context.h"
#include "simulation/spectate_controller/spectate_controller.h"

namespace quellix::game_view {

void draw_spectate_hud(ViewContext& context, simulation::spectate_controller::SpectateController const& spectator);

}
