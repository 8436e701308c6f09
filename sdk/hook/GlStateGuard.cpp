// Saving and restoring the GL state the overlay touches.
#include "GlStateGuard.h"

namespace OvlHook {

// Reads every setting the destructor restores. Members the context lacks keep their zero defaults
// and are skipped again by the same conditions in the destructor, so constructor and destructor
// must test the same things.
GlStateGuard::GlStateGuard(const GlFunctions& gl, bool withUpload) : glFunctions(gl), upload(withUpload)
{
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    // The binding of unit 0, which is where the overlay binds its texture.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    // load leaves BindSampler null where sampler objects are absent (desktop below 3.3, ES below
    // 3.0), so its presence stands for the query being valid.
    if (gl.BindSampler)
        gl.GetIntegerv(GL_SAMPLER_BINDING, &sampler);
    gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    // With vertex array objects, restoring the one binding restores all attribute state; without
    // them, each attribute-0 setting is read separately.
    if (gl.hasVertexArrays()) {
        gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    } else {
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribEnabled);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attribSize);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_TYPE, &attribType);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &attribNormalized);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &attribStride);
        gl.GetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attribBuffer);
        gl.GetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &attribPointer);
    }
    if (gl.BindFramebuffer)
        gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer); // GL_FRAMEBUFFER_BINDING in ES 2
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    gl.GetIntegerv(GL_SCISSOR_BOX, scissorBox);
    gl.GetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
    gl.GetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
    gl.GetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
    gl.GetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
    gl.GetIntegerv(GL_BLEND_EQUATION_RGB, &blendEqRgb);
    gl.GetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEqAlpha);
    gl.GetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    if (gl.PolygonMode)
        gl.GetIntegerv(GL_POLYGON_MODE, polygonMode);
    blend = gl.IsEnabled(GL_BLEND);
    depth = gl.IsEnabled(GL_DEPTH_TEST);
    stencil = gl.IsEnabled(GL_STENCIL_TEST);
    scissor = gl.IsEnabled(GL_SCISSOR_TEST);
    cull = gl.IsEnabled(GL_CULL_FACE);
    if (gl.hasLogicOp())
        logicOp = gl.IsEnabled(GL_COLOR_LOGIC_OP);
    alphaToCoverage = gl.IsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (gl.hasFramebufferSrgb())
        srgb = gl.IsEnabled(GL_FRAMEBUFFER_SRGB);
    if (gl.hasRasterizerDiscard())
        discard = gl.IsEnabled(GL_RASTERIZER_DISCARD);
    if (gl.hasAlphaTest())
        alphaTest = gl.IsEnabled(GL_ALPHA_TEST); // applies after a fragment shader in legacy contexts
    // Pixel-store state only changes when this draw uploads a texture, so it is left alone
    // otherwise.
    if (upload) {
        if (gl.hasUnpackBuffer())
            gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
        gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        if (gl.hasUnpackSubimage()) {
            gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRowLength);
            gl.GetIntegerv(GL_UNPACK_SKIP_ROWS, &unpackSkipRows);
            gl.GetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpackSkipPixels);
            gl.GetIntegerv(GL_UNPACK_IMAGE_HEIGHT, &unpackImageHeight);
            gl.GetIntegerv(GL_UNPACK_SKIP_IMAGES, &unpackSkipImages);
        }
        if (gl.hasUnpackByteOrder()) {
            gl.GetIntegerv(GL_UNPACK_SWAP_BYTES, &unpackSwapBytes);
            gl.GetIntegerv(GL_UNPACK_LSB_FIRST, &unpackLsbFirst);
        }
    }
}

void GlStateGuard::setCap(GLenum cap, GLboolean on) const
{
    if (on)
        glFunctions.Enable(cap);
    else
        glFunctions.Disable(cap);
}

// Restores in a set order: pixel store, capabilities, fixed state, framebuffer, vertex arrays,
// then bindings, with the active texture unit and the program last.
GlStateGuard::~GlStateGuard()
{
    const GlFunctions& gl = glFunctions;
    if (upload) {
        if (gl.hasUnpackBuffer())
            gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        if (gl.hasUnpackSubimage()) {
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength);
            gl.PixelStorei(GL_UNPACK_SKIP_ROWS, unpackSkipRows);
            gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, unpackSkipPixels);
            gl.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, unpackImageHeight);
            gl.PixelStorei(GL_UNPACK_SKIP_IMAGES, unpackSkipImages);
        }
        if (gl.hasUnpackByteOrder()) {
            gl.PixelStorei(GL_UNPACK_SWAP_BYTES, unpackSwapBytes);
            gl.PixelStorei(GL_UNPACK_LSB_FIRST, unpackLsbFirst);
        }
    }
    if (gl.hasAlphaTest())
        setCap(GL_ALPHA_TEST, alphaTest);
    if (gl.hasFramebufferSrgb())
        setCap(GL_FRAMEBUFFER_SRGB, srgb);
    if (gl.hasRasterizerDiscard())
        setCap(GL_RASTERIZER_DISCARD, discard);
    setCap(GL_SAMPLE_ALPHA_TO_COVERAGE, alphaToCoverage);
    if (gl.hasLogicOp())
        setCap(GL_COLOR_LOGIC_OP, logicOp);
    setCap(GL_CULL_FACE, cull);
    setCap(GL_SCISSOR_TEST, scissor);
    setCap(GL_STENCIL_TEST, stencil);
    setCap(GL_DEPTH_TEST, depth);
    setCap(GL_BLEND, blend);
    if (gl.PolygonMode) {
        // A core profile accepts only GL_FRONT_AND_BACK, so it and matching faces take one call;
        // otherwise the two faces are set apart.
        if (gl.core || polygonMode[0] == polygonMode[1]) {
            gl.PolygonMode(GL_FRONT_AND_BACK, polygonMode[0]);
        } else {
            gl.PolygonMode(GL_FRONT, polygonMode[0]);
            gl.PolygonMode(GL_BACK, polygonMode[1]);
        }
    }
    gl.ColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    gl.BlendEquationSeparate(blendEqRgb, blendEqAlpha);
    gl.BlendFuncSeparate(blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha);
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    gl.Scissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    if (gl.BindFramebuffer)
        gl.BindFramebuffer(gl.drawFramebufferTarget(), drawFramebuffer);
    if (gl.hasVertexArrays()) {
        gl.BindVertexArray(vertexArray);
    } else {
        // attribBuffer is bound before VertexAttribPointer because the pointer call records the
        // buffer bound at that moment, with attribPointer as an offset into it when nonzero; the
        // game's own GL_ARRAY_BUFFER binding is put back afterwards, below.
        gl.BindBuffer(GL_ARRAY_BUFFER, attribBuffer);
        gl.VertexAttribPointer(0, attribSize, attribType, attribNormalized, attribStride, attribPointer);
        if (attribEnabled)
            gl.EnableVertexAttribArray(0);
        else
            gl.DisableVertexAttribArray(0);
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
    if (gl.BindSampler)
        gl.BindSampler(0, sampler);
    // Unit 0 is made active to rebind its texture, then the game's active unit returns; reversing
    // these would bind the texture on the wrong unit.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.ActiveTexture(activeTexture);
    gl.UseProgram(program);
}

// glGetError returns one recorded flag and clears it, so the game's pending error is taken out
// here before any drawing; it is GL_NO_ERROR when there was none.
GlErrorScope::GlErrorScope(const GlFunctions& gl) : glFunctions(gl), pending(gl.GetError()) {}

// Drains the overlay's errors, at most eight reads, then raises the saved code again.
GlErrorScope::~GlErrorScope()
{
    // Ours go: a context records at most a few error flags at once.
    for (int i = 0; i < 8 && glFunctions.GetError() != GL_NO_ERROR; ++i) {
    }
    // The game's comes back through a call that fails with the same code and changes nothing.
    // Out of memory and the like cannot be raised on purpose: those are lost.
    switch (pending) {
    case GL_INVALID_ENUM:
        // GL_NONE is not a capability, so this only sets GL_INVALID_ENUM.
        glFunctions.Enable(GL_NONE);
        break;
    case GL_INVALID_VALUE:
        // A negative width or height sets GL_INVALID_VALUE and leaves the viewport as it was.
        glFunctions.Viewport(0, 0, -1, -1);
        break;
    case GL_INVALID_OPERATION:
        glFunctions.Uniform1i(0x7fffffff, 0); // no program has a uniform there
        break;
    default:
        break;
    }
}

} // namespace OvlHook
