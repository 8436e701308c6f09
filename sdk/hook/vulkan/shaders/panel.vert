// The panel's quad: four corners from the vertex index, no vertex buffer.
#version 450

layout(push_constant) uniform Panel {
    vec4 rect;    // left, top, right, bottom in normalised device coordinates
    ivec2 origin; // the panel's top-left pixel in the window
} panel;

void main()
{
    const vec2 corner = vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1);
    gl_Position = vec4(mix(panel.rect.xy, panel.rect.zw, corner), 0.0, 1.0);
}
