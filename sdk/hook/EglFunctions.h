// The real EGL functions behind the hook's EGL entry points: found past this library in the
// lookup order, in a libEGL the game loaded itself, through the real eglGetProcAddress (the
// extensions have no other way), or as the game looked them up.
#pragma once

// The hook includes no Xlib: on X11 a native display is a Display*, a native window a Window.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "RealSymbols.h"

namespace OvlHook {

// Each function: its type, its slot and its name.
#define OVLHOOK_EGL_FUNCTIONS(X)                                                                             \
    X(PFNEGLGETPROCADDRESSPROC, getProcAddress, "eglGetProcAddress")                                       \
    X(PFNEGLSWAPBUFFERSPROC, swapBuffers, "eglSwapBuffers")                                                \
    X(PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC, swapBuffersWithDamageKHR, "eglSwapBuffersWithDamageKHR")         \
    X(PFNEGLSWAPBUFFERSWITHDAMAGEEXTPROC, swapBuffersWithDamageEXT, "eglSwapBuffersWithDamageEXT")         \
    X(PFNEGLGETDISPLAYPROC, getDisplay, "eglGetDisplay")                                                   \
    X(PFNEGLGETPLATFORMDISPLAYPROC, getPlatformDisplay, "eglGetPlatformDisplay")                           \
    X(PFNEGLGETPLATFORMDISPLAYEXTPROC, getPlatformDisplayEXT, "eglGetPlatformDisplayEXT")                  \
    X(PFNEGLCREATEWINDOWSURFACEPROC, createWindowSurface, "eglCreateWindowSurface")                        \
    X(PFNEGLCREATEPLATFORMWINDOWSURFACEPROC, createPlatformWindowSurface, "eglCreatePlatformWindowSurface") \
    X(PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC, createPlatformWindowSurfaceEXT,                            \
      "eglCreatePlatformWindowSurfaceEXT")                                                                 \
    X(PFNEGLDESTROYSURFACEPROC, destroySurface, "eglDestroySurface")                                       \
    X(PFNEGLMAKECURRENTPROC, makeCurrent, "eglMakeCurrent")                                                \
    X(PFNEGLDESTROYCONTEXTPROC, destroyContext, "eglDestroyContext")                                       \
    X(PFNEGLRELEASETHREADPROC, releaseThread, "eglReleaseThread")                                          \
    X(PFNEGLTERMINATEPROC, terminate, "eglTerminate")                                                      \
    X(PFNEGLGETCURRENTCONTEXTPROC, getCurrentContext, "eglGetCurrentContext")                              \
    X(PFNEGLGETCURRENTSURFACEPROC, getCurrentSurface, "eglGetCurrentSurface")

struct EglFunctions {
#define OVLHOOK_EGL_SLOT(type, slot, name) type slot = nullptr;
    OVLHOOK_EGL_FUNCTIONS(OVLHOOK_EGL_SLOT)
#undef OVLHOOK_EGL_SLOT
};

EglFunctions& realEglFunctions();
void* lookUpRealEgl(const char* name);

// The real function in `slot`, looked up by `name` on first use and again while missing.
template <typename Fn>
Fn realEgl(Fn EglFunctions::*slot, const char* name)
{
    Fn& kept = realEglFunctions().*slot;
    Fn fn = __atomic_load_n(&kept, __ATOMIC_ACQUIRE);
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(lookUpRealEgl(name));
        Fn expected = nullptr;
        if (fn != nullptr && !__atomic_compare_exchange_n(&kept, &expected, fn, false, __ATOMIC_ACQ_REL,
                                                          __ATOMIC_ACQUIRE))
            fn = expected; // the game's own lookup came first
    }
    return fn;
}

// What the overlay draws with in an EGL context: the real eglGetProcAddress.
GetProcAddressFn realEglGetProcAddress();

// Our entry point for an EGL name the game may look up, or null. On the dlsym path.
OVLHOOK_UNINSTRUMENTED void* eglReplacementFor(const char* name);

// What the game's own lookup found for an EGL name we hook.
void rememberRealEgl(const char* name, void* function);

} // namespace OvlHook
