// The star field (mode 0): about one world pixel in ten thousand carries a star, always the same ones for a
// seed, except inside the star-free rectangle. The tutorial's grid (mode 1): dashed lines a few pixels thick,
// whatever the zoom. Both layers in one pass, the first above the second: on the software driver every covered
// pixel costs a shader run, so one run decides for both.
#version 450

layout(push_constant) uniform Background {
    mat4 mvp;
    vec2 camera_position;
    uint mode;
    float spacing;
    vec4 exclude;
    float dot_period;
    float color1;
    float speed1;
    // The layer's star seed, or the bits of its grid line thickness in screen pixels.
    uint word1;
    float color2;
    float speed2;
    uint word2;
} u;

layout(location = 0) in vec2 in_world1;
layout(location = 1) in vec2 in_world2;
layout(location = 0) out vec4 out_colour;

uint pcg_hash(uint value)
{
    uint state = value * 747796405u + 2891336453u;
    uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

float dash(float coordinate, float period, float derivative)
{
    if (period <= 0.0)
        return 1.0;
    float w = max(derivative / period, 0.0001);
    return 1.0 - smoothstep(0.28 - w, 0.28 + w, abs(fract(coordinate / period) - 0.5));
}

float grid_coverage(vec2 world, float ppx, float ppy, float thickness)
{
    float s = u.spacing;
    float dx = abs(world.x / s - roundEven(world.x / s)) * s / ppx;
    float dy = abs(world.y / s - roundEven(world.y / s)) * s / ppy;
    float half_thickness = thickness * 0.5;
    float vertical = 1.0 - smoothstep(half_thickness, half_thickness + 1.0, dx);
    float horizontal = 1.0 - smoothstep(half_thickness, half_thickness + 1.0, dy);
    return max(vertical * dash(world.y, u.dot_period, ppy), horizontal * dash(world.x, u.dot_period, ppx));
}

bool star(vec2 world, uint seed)
{
    // World pixels shifted positive: 163840 = 1024 tiles x 16 pixels x 10.
    float xp = floor(world.x * 16.0) + 163840.0;
    float yp = floor(world.y * 16.0) + 163840.0;
    uint key = uint(max(xp, 0.0)) + uint(max(yp, 0.0)) * 163840u;
    float r = float(pcg_hash(key ^ seed)) / 4294967295.0;
    return r <= 0.0001;
}

void main()
{
    if (u.mode == 1u) {
        // Derivatives first, in uniform control flow (the mode is the same for the whole draw).
        float ppx1 = max(fwidth(in_world1.x), 0.000001);
        float ppy1 = max(fwidth(in_world1.y), 0.000001);
        float ppx2 = max(fwidth(in_world2.x), 0.000001);
        float ppy2 = max(fwidth(in_world2.y), 0.000001);
        float coverage = grid_coverage(in_world1, ppx1, ppy1, uintBitsToFloat(u.word1));
        float grey = u.color1;
        if (coverage < 0.01) {
            coverage = grid_coverage(in_world2, ppx2, ppy2, uintBitsToFloat(u.word2));
            grey = u.color2;
        }
        if (coverage < 0.01)
            discard;
        float c = grey * coverage;
        out_colour = vec4(c, c, c, 1.0);
        return;
    }

    vec2 pixel = gl_FragCoord.xy;
    if (pixel.x >= u.exclude.x && pixel.x < u.exclude.z && pixel.y >= u.exclude.y && pixel.y < u.exclude.w)
        discard;
    float grey = u.color1;
    if (!star(in_world1, u.word1)) {
        if (!star(in_world2, u.word2))
            discard;
        grey = u.color2;
    }
    out_colour = vec4(grey, grey, grey, 1.0);
}
