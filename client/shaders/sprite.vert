// Sprite vertices: six corners generated from the vertex index, one instance per sprite. Corners and depth
// arrive already in clip space (clip y up; the viewport flips it).
#version 450

layout(location = 0) in vec4 corners; // x0, y0, x1, y1
layout(location = 1) in vec4 uv_rect; // u0, v0, u1, v1
layout(location = 2) in float depth;
layout(location = 3) in float alpha;
layout(location = 4) in float brightness;
layout(location = 5) in float coverage;

layout(location = 0) out vec2 out_uv;
layout(location = 1) flat out vec4 out_uv_rect;
layout(location = 2) flat out float out_alpha;
layout(location = 3) flat out float out_brightness;
layout(location = 4) flat out float out_coverage;

void main()
{
    // Corners (0,0), (0,1), (1,0), (1,0), (0,1), (1,1): two triangles.
    uint index = uint(gl_VertexIndex);
    float cx = float((44u >> index) & 1u);
    float cy = float((50u >> index) & 1u);
    gl_Position = vec4(mix(corners.x, corners.z, cx), mix(corners.y, corners.w, cy), depth, 1.0);
    out_uv = vec2(mix(uv_rect.x, uv_rect.z, cx), mix(uv_rect.y, uv_rect.w, cy));
    out_uv_rect = uv_rect;
    out_alpha = alpha;
    out_brightness = brightness;
    out_coverage = coverage;
}
