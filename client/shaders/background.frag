// The star field (mode 0): about one world pixel in ten thousand carries a star, always the same ones for a
// seed, except inside the star-free rectangle. The tutorial's grid (mode 1): dashed lines a few pixels thick,
// whatever the zoom.
#version 450

layout(push_constant) uniform Background {
    mat4 mvp;
    vec2 camera_position;
    uint seed;
    float color;
    float speed;
    uint mode;
    float spacing;
    float thickness;
    float dot_period;
    vec4 exclude;
} u;

layout(location = 0) in vec2 in_world;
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

void main()
{
    // Derivatives first, in uniform control flow.
    float ppx = max(fwidth(in_world.x), 0.000001);
    float ppy = max(fwidth(in_world.y), 0.000001);

    if (u.mode == 1u) {
        float s = u.spacing;
        float dx = abs(in_world.x / s - roundEven(in_world.x / s)) * s / ppx;
        float dy = abs(in_world.y / s - roundEven(in_world.y / s)) * s / ppy;
        float half_thickness = u.thickness * 0.5;
        float vertical = 1.0 - smoothstep(half_thickness, half_thickness + 1.0, dx);
        float horizontal = 1.0 - smoothstep(half_thickness, half_thickness + 1.0, dy);
        float coverage = max(vertical * dash(in_world.y, u.dot_period, ppy),
            horizontal * dash(in_world.x, u.dot_period, ppx));
        if (coverage < 0.01)
            discard;
        float c = u.color * coverage;
        out_colour = vec4(c, c, c, 1.0);
        return;
    }

    vec2 pixel = gl_FragCoord.xy;
    if (pixel.x >= u.exclude.x && pixel.x < u.exclude.z && pixel.y >= u.exclude.y && pixel.y < u.exclude.w)
        discard;
    // World pixels shifted positive: 163840 = 1024 tiles x 16 pixels x 10.
    float xp = floor(in_world.x * 16.0) + 163840.0;
    float yp = floor(in_world.y * 16.0) + 163840.0;
    uint key = uint(max(xp, 0.0)) + uint(max(yp, 0.0)) * 163840u;
    float r = float(pcg_hash(key ^ u.seed)) / 4294967295.0;
    if (r > 0.0001)
        discard;
    out_colour = vec4(u.color, u.color, u.color, 1.0);
}
