// The frame at its own size: the quad lies on whole pixels and the sampler takes the nearest
// texel, so each window pixel gets one texel. Nothing but the texture read: a software
// renderer (llvmpipe) then draws it as a blit.
#version 450

layout(set = 0, binding = 0) uniform sampler2D frame;
layout(location = 0) noperspective in vec2 uv;
layout(location = 0) out vec4 colour;

void main()
{
    colour = texture(frame, uv);
}
