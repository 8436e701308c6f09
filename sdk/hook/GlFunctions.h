// The GL entry points the overlay draws with, looked up through the game's own
// glXGetProcAddressARB or eglGetProcAddress so that the hook needs no link to libGL. The same
// drawing serves desktop GL and OpenGL ES 2/3 contexts; what differs is told here.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace OvlHook {

using GetProcAddressFn = void (*(*)(const GLubyte*))();

struct GlFunctions {
    bool load(GetProcAddressFn getProcAddress);
    bool loaded = false;
    // GL (or GL ES) major.minor of the current context, and whether it is a core profile.
    int major = 0;
    int minor = 0;
    bool core = false;
    bool es = false;
    bool hasVertexArrays() const { return GenVertexArrays != nullptr; }
    bool atLeast(int ma, int mi) const { return major > ma || (major == ma && minor >= mi); }
    // State that only some contexts have: querying or setting it elsewhere is an error.
    bool hasAlphaTest() const { return !es && !core; }
    bool hasLogicOp() const { return !es; }
    bool hasFramebufferSrgb() const { return !es && atLeast(3, 0); }
    bool hasRasterizerDiscard() const { return atLeast(3, 0); }
    bool hasUnpackBuffer() const { return es ? atLeast(3, 0) : atLeast(2, 1); }
    bool hasUnpackSubimage() const { return !es || atLeast(3, 0); } // row length, skips, image height
    bool hasUnpackByteOrder() const { return !es; }
    // What a swap draws into is bound here; ES 2 has one binding for drawing and reading.
    GLenum drawFramebufferTarget() const { return es && !atLeast(3, 0) ? GL_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER; }

    decltype(&::glGetIntegerv) GetIntegerv = nullptr;
    decltype(&::glGetBooleanv) GetBooleanv = nullptr;
    decltype(&::glGetString) GetString = nullptr;
    decltype(&::glGetError) GetError = nullptr;
    decltype(&::glIsEnabled) IsEnabled = nullptr;
    decltype(&::glEnable) Enable = nullptr;
    decltype(&::glDisable) Disable = nullptr;
    decltype(&::glViewport) Viewport = nullptr;
    decltype(&::glScissor) Scissor = nullptr;
    decltype(&::glColorMask) ColorMask = nullptr;
    decltype(&::glPolygonMode) PolygonMode = nullptr;
    PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate = nullptr;
    PFNGLBLENDEQUATIONSEPARATEPROC BlendEquationSeparate = nullptr;
    PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
    decltype(&::glBindTexture) BindTexture = nullptr;
    decltype(&::glGenTextures) GenTextures = nullptr;
    decltype(&::glDeleteTextures) DeleteTextures = nullptr;
    decltype(&::glTexImage2D) TexImage2D = nullptr;
    decltype(&::glTexSubImage2D) TexSubImage2D = nullptr;
    decltype(&::glTexParameteri) TexParameteri = nullptr;
    decltype(&::glPixelStorei) PixelStorei = nullptr;
    PFNGLBINDSAMPLERPROC BindSampler = nullptr;
    PFNGLUSEPROGRAMPROC UseProgram = nullptr;
    PFNGLCREATESHADERPROC CreateShader = nullptr;
    PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC CompileShader = nullptr;
    PFNGLDELETESHADERPROC DeleteShader = nullptr;
    PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
    PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
    PFNGLATTACHSHADERPROC AttachShader = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
    PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC Uniform1i = nullptr;
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    PFNGLBUFFERSUBDATAPROC BufferSubData = nullptr;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray = nullptr;
    PFNGLGETVERTEXATTRIBIVPROC GetVertexAttribiv = nullptr;
    PFNGLGETVERTEXATTRIBPOINTERVPROC GetVertexAttribPointerv = nullptr;
    decltype(&::glDrawArrays) DrawArrays = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC GetFramebufferAttachmentParameteriv = nullptr;
};

} // namespace OvlHook
