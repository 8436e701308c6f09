// GL entry points of the overlay.
#include "GlFunctions.h"

#include <cstdio>
#include <cstring>

namespace OvlHook {

// Fills every pointer through gpa, then checks the version and clears the pointers this context
// cannot use. loaded becomes true only on the two successful returns, and a false return can leave
// some pointers filled.
bool GlFunctions::load(GetProcAddressFn gpa)
{
    if (gpa == nullptr)
        return false;
// OVL_GL(GetIntegerv) asks for "glGetIntegerv" and casts the result to the field's own type; a
// name gpa does not know leaves the field null.
#define OVL_GL(name) name = reinterpret_cast<decltype(name)>(gpa(reinterpret_cast<const GLubyte*>("gl" #name)))
    OVL_GL(GetIntegerv); OVL_GL(GetBooleanv); OVL_GL(GetString); OVL_GL(GetError); OVL_GL(IsEnabled);
    OVL_GL(Enable); OVL_GL(Disable); OVL_GL(Viewport); OVL_GL(Scissor); OVL_GL(ColorMask); OVL_GL(PolygonMode);
    OVL_GL(BlendFuncSeparate); OVL_GL(BlendEquationSeparate); OVL_GL(ActiveTexture); OVL_GL(BindTexture);
    OVL_GL(GenTextures); OVL_GL(TexImage2D); OVL_GL(TexSubImage2D); OVL_GL(TexParameteri); OVL_GL(PixelStorei);
    OVL_GL(BindSampler); OVL_GL(UseProgram); OVL_GL(CreateShader); OVL_GL(ShaderSource); OVL_GL(CompileShader);
    OVL_GL(DeleteShader); OVL_GL(CreateProgram); OVL_GL(AttachShader); OVL_GL(BindAttribLocation);
    OVL_GL(LinkProgram); OVL_GL(GetProgramiv); OVL_GL(GetUniformLocation); OVL_GL(Uniform1i); OVL_GL(GenBuffers);
    OVL_GL(BindBuffer); OVL_GL(BufferData); OVL_GL(BufferSubData); OVL_GL(GenVertexArrays);
    OVL_GL(BindVertexArray); OVL_GL(VertexAttribPointer); OVL_GL(EnableVertexAttribArray);
    OVL_GL(DisableVertexAttribArray); OVL_GL(GetVertexAttribiv); OVL_GL(GetVertexAttribPointerv);
    OVL_GL(DrawArrays); OVL_GL(BindFramebuffer); OVL_GL(DeleteTextures); OVL_GL(DeleteProgram);
    OVL_GL(DeleteBuffers); OVL_GL(DeleteVertexArrays); OVL_GL(GetFramebufferAttachmentParameteriv);
#undef OVL_GL
    // Without shaders and buffer objects (GL 2.0) there is nothing to draw with.
    if (GetIntegerv == nullptr || GetString == nullptr || UseProgram == nullptr || CreateShader == nullptr ||
        GenBuffers == nullptr || TexSubImage2D == nullptr || BlendFuncSeparate == nullptr || DrawArrays == nullptr ||
        Scissor == nullptr ||
        GetError == nullptr || DeleteTextures == nullptr || DeleteProgram == nullptr || DeleteBuffers == nullptr)
        return false;
    const char* version = reinterpret_cast<const char*>(GetString(GL_VERSION));
    if (version == nullptr)
        return false;
    // "OpenGL ES 3.2 Mesa ..." ("OpenGL ES-CM 1.1" is ES 1, which has no shaders).
    static const char kEsPrefix[] = "OpenGL ES ";
    // The prefix is compared without its terminating zero; on a match, version is moved past it,
    // so "OpenGL ES 3.2 Mesa" is scanned as "3.2 Mesa".
    es = std::strncmp(version, kEsPrefix, sizeof kEsPrefix - 1) == 0;
    if (es)
        version += sizeof kEsPrefix - 1;
    // Desktop strings start with the number, so "4.6.0" gives 4 and 6; "OpenGL ES-CM 1.1" misses
    // the prefix, and scanning "OpenGL..." finds no number, so it fails here.
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 2)
        return false;
    // Reset because load may run again for another context; ES returns before the profile query,
    // so an ES context is never core.
    core = false;
    if (es) {
        // A library that dispatches for every API hands out desktop-only entry points too.
        PolygonMode = nullptr;
        if (!atLeast(3, 0)) {
            GenVertexArrays = nullptr;
            DeleteVertexArrays = nullptr;
            BindSampler = nullptr;
        }
        loaded = true;
        return true;
    }
    if (atLeast(3, 2)) {
        // The profile mask only exists from 3.2; older desktop contexts keep core false.
        GLint mask = 0;
        GetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }
    // A core profile cannot draw without a bound vertex array object, so those three are required
    // there.
    if (core && (GenVertexArrays == nullptr || BindVertexArray == nullptr || DeleteVertexArrays == nullptr))
        return false;
    if (!atLeast(3, 0)) {
        GenVertexArrays = nullptr; // a 2.x context may still list the entry point; it may not work there
        DeleteVertexArrays = nullptr;
    }
    if (!atLeast(3, 3))
        BindSampler = nullptr;
    // A null BindFramebuffer makes GlStateGuard skip saving and restoring the draw framebuffer.
    if (!atLeast(3, 0))
        BindFramebuffer = nullptr;
    loaded = true;
    return true;
}

} // namespace OvlHook
