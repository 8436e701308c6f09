// Saving and restoring the GL state the overlay touches.
#include "GlStateGuard.h"

namespace OvlHook {

GlStateGuard::GlStateGuard(const GlFunctions& gl, bool withUpload) : m_gl(gl), m_upload(withUpload)
{
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &m_program);
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &m_activeTexture);
    // The binding of unit 0, which is where the overlay binds its texture.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture);
    if (gl.BindSampler)
        gl.GetIntegerv(GL_SAMPLER_BINDING, &m_sampler);
    gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
    if (gl.hasVertexArrays()) {
        gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_vertexArray);
    } else {
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &m_attribEnabled);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &m_attribSize);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_TYPE, &m_attribType);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &m_attribNormalized);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &m_attribStride);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &m_attribBuffer);
        gl.GetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &m_attribPointer);
    }
    if (gl.BindFramebuffer)
        gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_drawFramebuffer); // GL_FRAMEBUFFER_BINDING in ES 2
    gl.GetIntegerv(GL_VIEWPORT, m_viewport);
    gl.GetIntegerv(GL_SCISSOR_BOX, m_scissorBox);
    gl.GetIntegerv(GL_BLEND_SRC_RGB, &m_blendSrcRgb);
    gl.GetIntegerv(GL_BLEND_DST_RGB, &m_blendDstRgb);
    gl.GetIntegerv(GL_BLEND_SRC_ALPHA, &m_blendSrcAlpha);
    gl.GetIntegerv(GL_BLEND_DST_ALPHA, &m_blendDstAlpha);
    gl.GetIntegerv(GL_BLEND_EQUATION_RGB, &m_blendEqRgb);
    gl.GetIntegerv(GL_BLEND_EQUATION_ALPHA, &m_blendEqAlpha);
    gl.GetBooleanv(GL_COLOR_WRITEMASK, m_colorMask);
    if (gl.PolygonMode)
        gl.GetIntegerv(GL_POLYGON_MODE, m_polygonMode);
    m_blend = gl.IsEnabled(GL_BLEND);
    m_depth = gl.IsEnabled(GL_DEPTH_TEST);
    m_stencil = gl.IsEnabled(GL_STENCIL_TEST);
    m_scissor = gl.IsEnabled(GL_SCISSOR_TEST);
    m_cull = gl.IsEnabled(GL_CULL_FACE);
    if (gl.hasLogicOp())
        m_logicOp = gl.IsEnabled(GL_COLOR_LOGIC_OP);
    m_alphaToCoverage = gl.IsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (gl.hasFramebufferSrgb())
        m_srgb = gl.IsEnabled(GL_FRAMEBUFFER_SRGB);
    if (gl.hasRasterizerDiscard())
        m_discard = gl.IsEnabled(GL_RASTERIZER_DISCARD);
    if (gl.hasAlphaTest())
        m_alphaTest = gl.IsEnabled(GL_ALPHA_TEST); // applies after a fragment shader in legacy contexts
    if (m_upload) {
        if (gl.hasUnpackBuffer())
            gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &m_unpackBuffer);
        gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &m_unpackAlignment);
        if (gl.hasUnpackSubimage()) {
            gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &m_unpackRowLength);
            gl.GetIntegerv(GL_UNPACK_SKIP_ROWS, &m_unpackSkipRows);
            gl.GetIntegerv(GL_UNPACK_SKIP_PIXELS, &m_unpackSkipPixels);
            gl.GetIntegerv(GL_UNPACK_IMAGE_HEIGHT, &m_unpackImageHeight);
            gl.GetIntegerv(GL_UNPACK_SKIP_IMAGES, &m_unpackSkipImages);
        }
        if (gl.hasUnpackByteOrder()) {
            gl.GetIntegerv(GL_UNPACK_SWAP_BYTES, &m_unpackSwapBytes);
            gl.GetIntegerv(GL_UNPACK_LSB_FIRST, &m_unpackLsbFirst);
        }
    }
}

void GlStateGuard::setCap(GLenum cap, GLboolean on) const
{
    if (on)
        m_gl.Enable(cap);
    else
        m_gl.Disable(cap);
}

GlStateGuard::~GlStateGuard()
{
    const GlFunctions& gl = m_gl;
    if (m_upload) {
        if (gl.hasUnpackBuffer())
            gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, m_unpackBuffer);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, m_unpackAlignment);
        if (gl.hasUnpackSubimage()) {
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, m_unpackRowLength);
            gl.PixelStorei(GL_UNPACK_SKIP_ROWS, m_unpackSkipRows);
            gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, m_unpackSkipPixels);
            gl.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, m_unpackImageHeight);
            gl.PixelStorei(GL_UNPACK_SKIP_IMAGES, m_unpackSkipImages);
        }
        if (gl.hasUnpackByteOrder()) {
            gl.PixelStorei(GL_UNPACK_SWAP_BYTES, m_unpackSwapBytes);
            gl.PixelStorei(GL_UNPACK_LSB_FIRST, m_unpackLsbFirst);
        }
    }
    if (gl.hasAlphaTest())
        setCap(GL_ALPHA_TEST, m_alphaTest);
    if (gl.hasFramebufferSrgb())
        setCap(GL_FRAMEBUFFER_SRGB, m_srgb);
    if (gl.hasRasterizerDiscard())
        setCap(GL_RASTERIZER_DISCARD, m_discard);
    setCap(GL_SAMPLE_ALPHA_TO_COVERAGE, m_alphaToCoverage);
    if (gl.hasLogicOp())
        setCap(GL_COLOR_LOGIC_OP, m_logicOp);
    setCap(GL_CULL_FACE, m_cull);
    setCap(GL_SCISSOR_TEST, m_scissor);
    setCap(GL_STENCIL_TEST, m_stencil);
    setCap(GL_DEPTH_TEST, m_depth);
    setCap(GL_BLEND, m_blend);
    if (gl.PolygonMode) {
        if (gl.core || m_polygonMode[0] == m_polygonMode[1]) {
            gl.PolygonMode(GL_FRONT_AND_BACK, m_polygonMode[0]);
        } else {
            gl.PolygonMode(GL_FRONT, m_polygonMode[0]);
            gl.PolygonMode(GL_BACK, m_polygonMode[1]);
        }
    }
    gl.ColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
    gl.BlendEquationSeparate(m_blendEqRgb, m_blendEqAlpha);
    gl.BlendFuncSeparate(m_blendSrcRgb, m_blendDstRgb, m_blendSrcAlpha, m_blendDstAlpha);
    gl.Viewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    gl.Scissor(m_scissorBox[0], m_scissorBox[1], m_scissorBox[2], m_scissorBox[3]);
    if (gl.BindFramebuffer)
        gl.BindFramebuffer(gl.drawFramebufferTarget(), m_drawFramebuffer);
    if (gl.hasVertexArrays()) {
        gl.BindVertexArray(m_vertexArray);
    } else {
        gl.BindBuffer(GL_ARRAY_BUFFER, m_attribBuffer);
        gl.VertexAttribPointer(0, m_attribSize, m_attribType, m_attribNormalized, m_attribStride, m_attribPointer);
        if (m_attribEnabled)
            gl.EnableVertexAttribArray(0);
        else
            gl.DisableVertexAttribArray(0);
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, m_arrayBuffer);
    if (gl.BindSampler)
        gl.BindSampler(0, m_sampler);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, m_texture);
    gl.ActiveTexture(m_activeTexture);
    gl.UseProgram(m_program);
}

GlErrorScope::GlErrorScope(const GlFunctions& gl) : m_gl(gl), m_pending(gl.GetError()) {}

GlErrorScope::~GlErrorScope()
{
    // Ours go: a context records at most a few error flags at once.
    for (int i = 0; i < 8 && m_gl.GetError() != GL_NO_ERROR; ++i) {
    }
    // The game's comes back through a call that fails with the same code and changes nothing.
    // Out of memory and the like cannot be raised on purpose: those are lost.
    switch (m_pending) {
    case GL_INVALID_ENUM:
        m_gl.Enable(GL_NONE);
        break;
    case GL_INVALID_VALUE:
        m_gl.Viewport(0, 0, -1, -1);
        break;
    case GL_INVALID_OPERATION:
        m_gl.Uniform1i(0x7fffffff, 0); // no program has a uniform there
        break;
    default:
        break;
    }
}

} // namespace OvlHook
