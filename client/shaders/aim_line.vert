// The aim line's square around the ship, generated from the vertex index; the fragment works in world pixels
// from the ship (y down).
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

layout(location = 0) out vec2 out_local;

void main()
{
    uint index = uint(gl_VertexIndex);
    float cx = float((44u >> index) & 1u);
    float cy = float((50u >> index) & 1u);
    gl_Position = vec4(mix(aim.rect.x, aim.rect.z, cx), mix(aim.rect.y, aim.rect.w, cy), aim.frame.x, 1.0);
    float half_size = aim.frame.y;
    out_local = vec2(mix(-half_size, half_size, cx), mix(-half_size, half_size, cy));
}
