// The background shader's star rule (client/shaders/background.frag) on the CPU, so that tests can say where
// every star must be drawn: a world pixel carries a star for a seed when the PCG hash of its number, mixed with
// the seed, falls in the lowest ten-thousandth.
#pragma once

#include <cmath>
#include <cstdint>

namespace quellix::test {

/// The PCG hash the shader's star test uses.
constexpr uint32_t pcg_hash(uint32_t value)
{
    uint32_t const state = value * 747796405u + 2891336453u;
    uint32_t const word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

/// Whether the world pixel under layer position (x, y) tiles (the fragment's position after parallax)
/// carries a star for `seed`: about one in ten thousand does, always the same ones.
inline bool star_at(float x_tiles, float y_tiles, uint32_t seed)
{
    // World pixels shifted positive, as the shader does: 1024 tiles x 16 pixels x 10.
    constexpr float WORLD_SHIFT = 163840.0f;
    float const xp = std::floor(x_tiles * 16.0f) + WORLD_SHIFT;
    float const yp = std::floor(y_tiles * 16.0f) + WORLD_SHIFT;
    // As the shader converts: a negative float gives 0.
    auto const to_u32 = [](float value) { return value <= 0.0f ? 0u : static_cast<uint32_t>(value); };
    uint32_t const input = to_u32(xp) + to_u32(yp) * 163840u;
    float const r = static_cast<float>(pcg_hash(input ^ seed)) / 4294967295.0f;
    return r <= 0.0001f;
}

}
