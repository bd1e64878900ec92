// Sines and cosines that come out the same on every system: angles that are not one of the 40 ship headings
// (burst and shrapnel directions, multifire angles) are evaluated with IEEE double arithmetic only, never the
// maths library, and rounded to f32, so two clients agree on every weapon's velocity.
#pragma once

#include <cstdint>

namespace quellix::simulation {

struct SineCosine {
    float sin { 0.0f };
    float cos { 0.0f };
};

/// sin and cos of `degrees`, each the f32 nearest to a double evaluation accurate to a few units in the last
/// place of a double. Non-finite input gives 0 and 1.
SineCosine sin_cos_degrees(double degrees);

}
