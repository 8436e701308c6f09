// Saves every piece of GL state the overlay's drawing touches and puts it back, by hand:
// glPushAttrib misses bindings, and core profiles and OpenGL ES have no attribute stack at all.
// Only state the context has is touched (ES has no legacy state and fewer pixel-store settings).
#pragma once

#include "GlFunctions.h"

namespace OvlHook {

class GlStateGuard {
public:
    // withUpload: also the pixel-unpack state a texture upload changes.
    GlStateGuard(const GlFunctions& gl, bool withUpload);
    ~GlStateGuard();
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

private:
    void setCap(GLenum cap, GLboolean on) const;

    const GlFunctions& glFunctions;
    const bool upload;
    GLint program = 0, activeTexture = 0, texture = 0, sampler = 0, arrayBuffer = 0, vertexArray = 0;
    GLint drawFramebuffer = 0, unpackBuffer = 0;
    GLint viewport[4] = {};
    GLint scissorBox[4] = {};
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0;
    GLint blendEqRgb = 0, blendEqAlpha = 0;
    GLboolean colorMask[4] = {};
    GLint polygonMode[2] = {};
    GLboolean blend = 0, depth = 0, stencil = 0, scissor = 0, cull = 0, srgb = 0, logicOp = 0;
    GLboolean discard = 0, alphaToCoverage = 0, alphaTest = 0;
    GLint unpackRowLength = 0, unpackAlignment = 0, unpackSkipRows = 0, unpackSkipPixels = 0;
    GLint unpackSwapBytes = 0, unpackLsbFirst = 0, unpackImageHeight = 0, unpackSkipImages = 0;
    // Attribute 0 of the default vertex array, for contexts without vertex array objects.
    GLint attribEnabled = 0, attribSize = 0, attribType = 0, attribNormalized = 0, attribStride = 0;
    GLint attribBuffer = 0;
    void* attribPointer = nullptr;
};

// Keeps the GL error flag the game's: an error the game left pending before our drawing is
// still there for it after, and none of ours is.
class GlErrorScope {
public:
    explicit GlErrorScope(const GlFunctions& gl);
    ~GlErrorScope();
    GlErrorScope(const GlErrorScope&) = delete;
    GlErrorScope& operator=(const GlErrorScope&) = delete;

private:
    const GlFunctions& glFunctions;
    const GLenum pending;
};

} // namespace OvlHook
