// The background's quad: two triangles over the square from -10240 to 10240 tiles, generated from the vertex
// index. Both layers are drawn by the one quad; each moves by its share of the camera's motion (parallax).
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
    uint word1;
    float color2;
    float speed2;
    uint word2;
} u;

layout(location = 0) out vec2 out_world1;
layout(location = 1) out vec2 out_world2;

void main()
{
    uint index = uint(gl_VertexIndex);
    float cx = float((44u >> index) & 1u);
    float cy = float((50u >> index) & 1u);
    vec2 corner = vec2(mix(-10240.0, 10240.0, cx), mix(-10240.0, 10240.0, cy));
    // Depth 1.0 is the background's level.
    gl_Position = u.mvp * vec4(corner, 1.0, 1.0);
    out_world1 = corner - u.camera_position * u.speed1;
    out_world2 = corner - u.camera_position * u.speed2;
}
