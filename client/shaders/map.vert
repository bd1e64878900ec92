// The map's quad: two triangles over the square from -1 to 1025 tiles (the map and its one-tile border),
// generated from the vertex index, at the tiles' depth or, for the fly-under pass, at the top of level 8.
#version 450

layout(push_constant) uniform MapPass {
    mat4 mvp;
    float depth;
    uint flyunder;
} pass;

layout(location = 0) out vec2 out_world;

void main()
{
    uint index = uint(gl_VertexIndex);
    float cx = float((44u >> index) & 1u);
    float cy = float((50u >> index) & 1u);
    vec2 corner = vec2(mix(-1.0, 1025.0, cx), mix(-1.0, 1025.0, cy));
    gl_Position = pass.mvp * vec4(corner, pass.depth, 1.0);
    out_world = corner;
}
