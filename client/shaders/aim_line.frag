// The aim line ahead of the ship (a line of half-width 1, box-filtered over a pixel) and the afterimage arch
// over the headings of the last 200 ms, both dimming with distance, added to the target.
#version 450

layout(set = 0, binding = 0) uniform Aim {
    vec4 rect;
    vec4 frame;
    vec4 reach;
    vec4 color;
    vec4 fade;
    vec4 line;
    vec4 samples[32];
} aim;

layout(location = 0) in vec2 in_local;
layout(location = 0) out vec4 out_colour;

const float TAU = 6.28318530718;

// The signed turn from heading a to heading b the short way round, in facings.
float arc(float a, float b)
{
    float d = b - a + 20.0;
    return d - floor(d / 40.0) * 40.0 - 20.0;
}

float brightness(float distance)
{
    return mix(1.0, aim.fade.y, smoothstep(aim.reach.x, aim.fade.x, distance));
}

void main()
{
    float distance = length(in_local);
    if (distance > aim.reach.y || distance < aim.reach.x - 1.0) {
        out_colour = vec4(0.0);
        return;
    }
    vec2 direction = aim.line.xy;
    float along = dot(in_local, direction);
    float beside = abs(in_local.x * direction.y - in_local.y * direction.x);
    float on_line = along > 0.0 ? clamp(aim.line.z + 0.5 - beside, 0.0, 1.0) : 0.0;

    float lit = 0.0;
    if (aim.fade.z > 0.0) {
        float facing = atan(in_local.x, -in_local.y) * 40.0 / TAU;
        float slack = 1.0 / max(distance, 1.0);
        if (abs(arc(aim.samples[0].x, facing)) * TAU / 40.0 <= aim.fade.z * TAU / 40.0 + slack) {
            int count = int(aim.frame.z);
            for (int i = 1; i < count; ++i) {
                vec4 newer = aim.samples[i - 1];
                vec4 older = aim.samples[i];
                float span = arc(newer.x, older.x);
                if (abs(span) > 0.0001) {
                    float s = arc(newer.x, facing) / span;
                    if (s >= 0.0 && s <= 1.0)
                        lit = max(lit, 1.0 - smoothstep(0.0, 1.0, mix(newer.y, older.y, s)));
                }
            }
        }
    }
    if (on_line <= 0.0 && lit <= 0.0) {
        out_colour = vec4(0.0);
        return;
    }
    float light = smoothstep(aim.reach.x - 1.0, aim.reach.x + 1.0, distance) * brightness(distance) * aim.frame.w
        * (on_line * aim.line.w + lit * aim.color.w);
    out_colour = vec4(aim.color.rgb * light, light);
}
