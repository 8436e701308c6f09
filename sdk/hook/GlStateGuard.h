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

    const GlFunctions& m_gl;
    const bool m_upload;
    GLint m_program = 0, m_activeTexture = 0, m_texture = 0, m_sampler = 0, m_arrayBuffer = 0, m_vertexArray = 0;
    GLint m_drawFramebuffer = 0, m_unpackBuffer = 0;
    GLint m_viewport[4] = {};
    GLint m_scissorBox[4] = {};
    GLint m_blendSrcRgb = 0, m_blendDstRgb = 0, m_blendSrcAlpha = 0, m_blendDstAlpha = 0;
    GLint m_blendEqRgb = 0, m_blendEqAlpha = 0;
    GLboolean m_colorMask[4] = {};
    GLint m_polygonMode[2] = {};
    GLboolean m_blend = 0, m_depth = 0, m_stencil = 0, m_scissor = 0, m_cull = 0, m_srgb = 0, m_logicOp = 0;
    GLboolean m_discard = 0, m_alphaToCoverage = 0, m_alphaTest = 0;
    GLint m_unpackRowLength = 0, m_unpackAlignment = 0, m_unpackSkipRows = 0, m_unpackSkipPixels = 0;
    GLint m_unpackSwapBytes = 0, m_unpackLsbFirst = 0, m_unpackImageHeight = 0, m_unpackSkipImages = 0;
    // Attribute 0 of the default vertex array, for contexts without vertex array objects.
    GLint m_attribEnabled = 0, m_attribSize = 0, m_attribType = 0, m_attribNormalized = 0, m_attribStride = 0;
    GLint m_attribBuffer = 0;
    void* m_attribPointer = nullptr;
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
    const GlFunctions& m_gl;
    const GLenum m_pending;
};

} // namespace OvlHook
