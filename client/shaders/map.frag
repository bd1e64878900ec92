// One tile texel per fragment: the tile number from the map's tile texture (the border tile outside the map),
// then the texel of that tile's image. Doors (162-169), 170, 172, numbers past the tileset and empty space
// draw nothing; pure black is the colour key. The fly-under pass draws tiles 176 to 190 again above the ships.
#version 450

layout(set = 0, binding = 0) uniform texture2DArray tileset;
layout(set = 0, binding = 1) uniform sampler tile_sampler;
layout(set = 0, binding = 2) uniform utexture2D tile_numbers;
layout(set = 0, binding = 3) uniform sampler number_sampler;

layout(push_constant) uniform MapPass {
    mat4 mvp;
    float depth;
    uint flyunder;
} pass;

layout(location = 0) in vec2 in_world;
layout(location = 0) out vec4 out_colour;

const uint BORDER_TILE = 20u;
const uint FLYUNDER_TILE_FIRST = 176u;
const uint FLYUNDER_TILE_LAST = 190u;

void main()
{
    // The map's last tile ends at 1024: there is no tile 1024 to read.
    bool outside = in_world.x < 0.0 || in_world.y < 0.0 || in_world.x >= 1024.0 || in_world.y >= 1024.0;
    uint tile = BORDER_TILE;
    if (!outside)
        tile = texelFetch(usampler2D(tile_numbers, number_sampler), ivec2(in_world), 0).r;
    if (pass.flyunder != 0u) {
        if (outside || tile < FLYUNDER_TILE_FIRST || tile > FLYUNDER_TILE_LAST)
            discard;
    } else if (tile == 0u || tile == 170u || tile == 172u || (tile >= 162u && tile <= 169u) || tile > 190u) {
        discard;
    }
    // The offset keeps the fraction positive on the border.
    vec2 uv = fract(in_world + 2.0);
    vec4 texel = textureLod(sampler2DArray(tileset, tile_sampler), vec3(uv, float(tile - 1u)), 0.0);
    if (texel.r == 0.0 && texel.g == 0.0 && texel.b == 0.0)
        discard;
    out_colour = texel;
}
