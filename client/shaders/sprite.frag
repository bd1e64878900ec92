// Sprite texels: pure black is the colour key of every image and is never drawn; brightness applies after the
// key test. Coverage sampling blends the texels under each device pixel with box-filter weights, for interface
// art drawn at a fractional scale.
#version 450

layout(set = 0, binding = 0) uniform texture2D sprite_texture;
layout(set = 0, binding = 1) uniform sampler sprite_sampler;

layout(location = 0) in vec2 in_uv;
layout(location = 1) flat in vec4 in_uv_rect;
layout(location = 2) flat in float in_alpha;
layout(location = 3) flat in float in_brightness;
layout(location = 4) flat in float in_coverage;

layout(location = 0) out vec4 out_colour;

bool is_key(vec3 colour)
{
    return colour.r == 0.0 && colour.g == 0.0 && colour.b == 0.0;
}

void main()
{
    vec2 size = vec2(textureSize(sampler2D(sprite_texture, sprite_sampler), 0));
    vec2 rect_min = min(in_uv_rect.xy, in_uv_rect.zw);
    vec2 rect_max = max(in_uv_rect.xy, in_uv_rect.zw);
    vec2 mid = (rect_min + rect_max) * 0.5;
    vec2 half_texel = 0.5 / size;
    // Clamped to the centres of the frame's own edge texels, so nearest sampling never picks a neighbouring
    // frame's texels and a zero-size rectangle samples exactly the texel it aims at.
    vec2 lo = min(rect_min + half_texel, mid);
    vec2 hi = max(rect_max - half_texel, mid);
    vec2 uv = clamp(in_uv, lo, hi);

    // Derivatives are taken before any branch.
    vec2 p = in_uv * size - 0.5;
    vec2 pixels_per_texel = 1.0 / max(fwidth(p), vec2(0.000001));

    ivec2 first_texel = ivec2(floor(rect_min * size + 0.5));
    ivec2 last_texel = ivec2(floor(rect_max * size + 0.5)) - 1;
    bool whole_texels = last_texel.x >= first_texel.x && last_texel.y >= first_texel.y;

    if (in_coverage > 0.5 && whole_texels) {
        vec2 base = floor(p);
        vec2 f = clamp((p - base - 0.5) * pixels_per_texel + 0.5, 0.0, 1.0);
        ivec2 at = ivec2(base);
        vec3 colour = vec3(0.0);
        float total = 0.0;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                float weight = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);
                ivec2 texel_at = clamp(at + ivec2(i, j), first_texel, last_texel);
                vec4 texel = texelFetch(sampler2D(sprite_texture, sprite_sampler), texel_at, 0);
                float a = is_key(texel.rgb) ? 0.0 : texel.a;
                colour += texel.rgb * a * weight;
                total += a * weight;
            }
        }
        if (total <= 0.0)
            discard;
        out_colour = vec4(colour / total * in_brightness, total * in_alpha);
        return;
    }

    vec4 texel = textureLod(sampler2D(sprite_texture, sprite_sampler), uv, 0.0);
    if (is_key(texel.rgb))
        discard;
    out_colour = vec4(texel.rgb * in_brightness, texel.a * in_alpha);
}
