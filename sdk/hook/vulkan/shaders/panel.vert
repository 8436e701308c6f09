// The panel's quad: four corners from the vertex index, no vertex buffer.
#version 450

layout(push_constant) uniform Panel {
    vec4 rect; // left, top, right, bottom in normalised device coordinates
} panel;

layout(location = 0) noperspective out vec2 uv;

void main()
{
    const vec2 corner = vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1);
    uv = corner;
    gl_Position = vec4(mix(panel.rect.xy, panel.rect.zw, corner), 0.0, 1.0);
}
