// One texel for each window pixel: the frame is drawn at its own size, never filtered.
#version 450

layout(push_constant) uniform Panel {
    vec4 rect;
    ivec2 origin;
} panel;

layout(set = 0, binding = 0) uniform sampler2D frame;
layout(location = 0) out vec4 colour;

void main()
{
    colour = texelFetch(frame, ivec2(gl_FragCoord.xy) - panel.origin, 0);
}
