// The 60 stand-in sounds, each synthesised from code: weapons by level, explosions, bumps, warps, items, the
// ball and flag games, chat bongs and the four engine loops.
#pragma once

#include "sound/sound_table.h"
#include "synth.h"

namespace quellix::sound_gen {

struct Clip {
    Samples samples;
    /// The clip is played as a loop: its end flows into its start and it has no fades.
    bool loop { false };
};

/// The clips the game plays as loops: the idle hum, the engine, the afterburner and the rocket's burn.
bool is_loop_sound(sound::SoundId id);

/// The clip of `id` (0 to 59), mono at SAMPLE_RATE, finished (no DC, no clicks, peak below full scale).
Clip render_sound(sound::SoundId id);

}
