// The EGL functions libovlhook.so puts in front of the game's, for window surfaces on X11.
// A swap of a window surface draws the panel into that surface's X window, as a GLX swap
// does. To know which window and which X connection a swap draws into, the hook follows the
// game's X11 displays (their Display*) and window surfaces (their X window); other displays
// and pbuffer or pixmap surfaces are passed through untouched. Contexts are followed as
// under GLX, so that the overlay's GL objects in a context go with it.
#include "EglFunctions.h"
#include "OverlayHook.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <unordered_map>
#include <vector>

#define OVLHOOK_EXPORT extern "C" __attribute__((visibility("default")))

using OvlHook::EglFunctions;
using OvlHook::OverlayHook;
using OvlHook::realEgl;

namespace {

// What the hook knows of the game's EGL objects.
class EglObjects {
public:
    static EglObjects& instance()
    {
        // Never destroyed: a game may swap or terminate after static destructors.
        static EglObjects* objects = new EglObjects();
        return *objects;
    }

    void displayOpened(EGLDisplay display, void* xDisplay)
    {
        std::lock_guard<std::mutex> guard(lock);
        displays[display] = xDisplay;
    }

    bool isX11(EGLDisplay display)
    {
        std::lock_guard<std::mutex> guard(lock);
        return displays.count(display) != 0;
    }

    // A window surface of an X11 display.
    void surfaceCreated(EGLDisplay display, EGLSurface surface, unsigned long window)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = displays.find(display);
        if (it != displays.end())
            surfaces[surface] = {display, it->second, window};
    }

    void surfaceDestroyed(EGLSurface surface)
    {
        std::lock_guard<std::mutex> guard(lock);
        surfaces.erase(surface);
    }

    // The Display* and X window a surface of `display` draws into.
    bool windowOf(EGLDisplay display, EGLSurface surface, void*& xDisplay, unsigned long& window)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = surfaces.find(surface);
        if (it == surfaces.end() || it->second.display != display)
            return false;
        xDisplay = it->second.xDisplay;
        window = it->second.window;
        return true;
    }

    void contextUsed(EGLDisplay display, EGLContext context)
    {
        std::lock_guard<std::mutex> guard(lock);
        usedContexts[context] = display;
    }

    void contextDestroyed(EGLContext context)
    {
        std::lock_guard<std::mutex> guard(lock);
        usedContexts.erase(context);
    }

    // eglTerminate: the display's surfaces are gone, and so are its contexts (returned), once
    // no thread has them current.
    std::vector<EGLContext> terminated(EGLDisplay display)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = surfaces.begin(); it != surfaces.end();)
            it = it->second.display == display ? surfaces.erase(it) : std::next(it);
        std::vector<EGLContext> contexts;
        for (auto it = usedContexts.begin(); it != usedContexts.end();) {
            if (it->second == display) {
                contexts.push_back(it->first);
                it = usedContexts.erase(it);
            } else {
                ++it;
            }
        }
        return contexts;
    }

private:
    struct Window {
        EGLDisplay display;
        void* xDisplay;
        unsigned long window;
    };
    std::mutex lock;
    std::unordered_map<EGLDisplay, void*> displays;          // the X11 ones, with their Display*
    std::unordered_map<EGLSurface, Window> surfaces;         // window surfaces of those
    std::unordered_map<EGLContext, EGLDisplay> usedContexts; // made current at least once
};

// eglGetDisplay guesses the platform of a native display the way EGL does: the EGL_PLATFORM
// variable, else a Wayland or GBM display is told by its first word, else it is X11.
bool isXlibDisplay(void* native)
{
    if (native == nullptr) // EGL's own connection: the game's events never pass through it
        return false;
    const char* platform = std::getenv("EGL_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::strcmp(platform, "x11") != 0)
        return false;
    void* first = *static_cast<void**>(native);
    for (const char* marker : {"wl_display_interface", "gbm_create_device"}) {
        void* known = OvlHook::realDlsym()(RTLD_DEFAULT, marker);
        if (known != nullptr && first == known)
            return false;
    }
    return true;
}

EGLContext currentContext()
{
    PFNEGLGETCURRENTCONTEXTPROC get = realEgl(&EglFunctions::getCurrentContext, "eglGetCurrentContext");
    return get != nullptr ? get() : EGL_NO_CONTEXT;
}

// The context the game made current on this thread, as our eglMakeCurrent saw it, whatever
// API is bound: a destroyed context stays current until released, but an EGL need not tell it.
thread_local EGLContext t_current = EGL_NO_CONTEXT;

void beforeSwap(EGLDisplay display, EGLSurface surface)
{
    void* xDisplay = nullptr;
    unsigned long window = 0;
    if (!EglObjects::instance().windowOf(display, surface, xDisplay, window))
        return;
    // Draw only into the surface the context current on this thread draws into.
    PFNEGLGETCURRENTSURFACEPROC currentSurface = realEgl(&EglFunctions::getCurrentSurface, "eglGetCurrentSurface");
    const EGLContext context = currentContext();
    if (context == EGL_NO_CONTEXT || currentSurface == nullptr || currentSurface(EGL_DRAW) != surface)
        return;
    OverlayHook::instance().beforeWindowSwap(xDisplay, window, context, OvlHook::realEglGetProcAddress());
}

EGLDisplay platformDisplayOpened(EGLDisplay display, EGLenum platform, void* native)
{
    if (display != EGL_NO_DISPLAY && platform == EGL_PLATFORM_X11_KHR && native != nullptr)
        EglObjects::instance().displayOpened(display, native);
    return display;
}

} // namespace

OVLHOOK_EXPORT EGLDisplay eglGetDisplay(EGLNativeDisplayType native)
{
    PFNEGLGETDISPLAYPROC real = realEgl(&EglFunctions::getDisplay, "eglGetDisplay");
    const EGLDisplay display = real != nullptr ? real(native) : EGL_NO_DISPLAY;
    if (display != EGL_NO_DISPLAY && isXlibDisplay(native))
        EglObjects::instance().displayOpened(display, native);
    return display;
}

OVLHOOK_EXPORT EGLDisplay eglGetPlatformDisplay(EGLenum platform, void* native, const EGLAttrib* attribs)
{
    PFNEGLGETPLATFORMDISPLAYPROC real = realEgl(&EglFunctions::getPlatformDisplay, "eglGetPlatformDisplay");
    return platformDisplayOpened(real != nullptr ? real(platform, native, attribs) : EGL_NO_DISPLAY, platform,
                                 native);
}

OVLHOOK_EXPORT EGLDisplay eglGetPlatformDisplayEXT(EGLenum platform, void* native, const EGLint* attribs)
{
    PFNEGLGETPLATFORMDISPLAYEXTPROC real =
        realEgl(&EglFunctions::getPlatformDisplayEXT, "eglGetPlatformDisplayEXT");
    return platformDisplayOpened(real != nullptr ? real(platform, native, attribs) : EGL_NO_DISPLAY, platform,
                                 native);
}

OVLHOOK_EXPORT EGLSurface eglCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                                 const EGLint* attribs)
{
    PFNEGLCREATEWINDOWSURFACEPROC real = realEgl(&EglFunctions::createWindowSurface, "eglCreateWindowSurface");
    const EGLSurface surface = real != nullptr ? real(display, config, window, attribs) : EGL_NO_SURFACE;
    if (surface != EGL_NO_SURFACE)
        EglObjects::instance().surfaceCreated(display, surface, window);
    return surface;
}

namespace {
// The platform calls take the address of the X window on X11.
EGLSurface platformSurfaceCreated(EGLDisplay display, EGLSurface surface, void* native)
{
    if (surface != EGL_NO_SURFACE && native != nullptr && EglObjects::instance().isX11(display))
        EglObjects::instance().surfaceCreated(display, surface, *static_cast<const unsigned long*>(native));
    return surface;
}
} // namespace

OVLHOOK_EXPORT EGLSurface eglCreatePlatformWindowSurface(EGLDisplay display, EGLConfig config, void* native,
                                                         const EGLAttrib* attribs)
{
    PFNEGLCREATEPLATFORMWINDOWSURFACEPROC real =
        realEgl(&EglFunctions::createPlatformWindowSurface, "eglCreatePlatformWindowSurface");
    return platformSurfaceCreated(display, real != nullptr ? real(display, config, native, attribs) : EGL_NO_SURFACE,
                                  native);
}

OVLHOOK_EXPORT EGLSurface eglCreatePlatformWindowSurfaceEXT(EGLDisplay display, EGLConfig config, void* native,
                                                            const EGLint* attribs)
{
    PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC real =
        realEgl(&EglFunctions::createPlatformWindowSurfaceEXT, "eglCreatePlatformWindowSurfaceEXT");
    return platformSurfaceCreated(display, real != nullptr ? real(display, config, native, attribs) : EGL_NO_SURFACE,
                                  native);
}

OVLHOOK_EXPORT EGLBoolean eglDestroySurface(EGLDisplay display, EGLSurface surface)
{
    // Forgotten first: another thread may get the same handle for a new surface right after.
    EglObjects::instance().surfaceDestroyed(surface);
    PFNEGLDESTROYSURFACEPROC real = realEgl(&EglFunctions::destroySurface, "eglDestroySurface");
    return real != nullptr ? real(display, surface) : EGL_FALSE;
}

OVLHOOK_EXPORT EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    PFNEGLSWAPBUFFERSPROC real = realEgl(&EglFunctions::swapBuffers, "eglSwapBuffers");
    beforeSwap(display, surface);
    return real != nullptr ? real(display, surface) : EGL_FALSE;
}

OVLHOOK_EXPORT EGLBoolean eglSwapBuffersWithDamageKHR(EGLDisplay display, EGLSurface surface, const EGLint* rects,
                                                      EGLint count)
{
    PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC real =
        realEgl(&EglFunctions::swapBuffersWithDamageKHR, "eglSwapBuffersWithDamageKHR");
    beforeSwap(display, surface);
    return real != nullptr ? real(display, surface, rects, count) : EGL_FALSE;
}

OVLHOOK_EXPORT EGLBoolean eglSwapBuffersWithDamageEXT(EGLDisplay display, EGLSurface surface, const EGLint* rects,
                                                      EGLint count)
{
    PFNEGLSWAPBUFFERSWITHDAMAGEEXTPROC real =
        realEgl(&EglFunctions::swapBuffersWithDamageEXT, "eglSwapBuffersWithDamageEXT");
    beforeSwap(display, surface);
    return real != nullptr ? real(display, surface, rects, count) : EGL_FALSE;
}

OVLHOOK_EXPORT EGLBoolean eglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context)
{
    PFNEGLMAKECURRENTPROC real = realEgl(&EglFunctions::makeCurrent, "eglMakeCurrent");
    if (real == nullptr)
        return EGL_FALSE;
    const EGLContext previous = t_current;
    OverlayHook::instance().beforeMakeCurrentFrom(previous, context);
    const EGLBoolean ok = real(display, draw, read, context);
    if (ok) {
        t_current = context;
        OverlayHook::instance().afterMakeCurrent(previous, context);
        if (context != EGL_NO_CONTEXT)
            EglObjects::instance().contextUsed(display, context);
    }
    return ok;
}

OVLHOOK_EXPORT EGLBoolean eglReleaseThread()
{
    PFNEGLRELEASETHREADPROC real = realEgl(&EglFunctions::releaseThread, "eglReleaseThread");
    if (real == nullptr)
        return EGL_FALSE;
    // Releases the thread's current context, as a make-current of none does.
    const EGLContext previous = t_current;
    OverlayHook::instance().beforeMakeCurrentFrom(previous, EGL_NO_CONTEXT);
    const EGLBoolean ok = real();
    if (ok) {
        t_current = EGL_NO_CONTEXT;
        OverlayHook::instance().afterMakeCurrent(previous, EGL_NO_CONTEXT);
    }
    return ok;
}

OVLHOOK_EXPORT EGLBoolean eglDestroyContext(EGLDisplay display, EGLContext context)
{
    PFNEGLDESTROYCONTEXTPROC real = realEgl(&EglFunctions::destroyContext, "eglDestroyContext");
    if (context != EGL_NO_CONTEXT) {
        OverlayHook::instance().beforeDestroyContext(context, context == t_current);
        EglObjects::instance().contextDestroyed(context);
    }
    return real != nullptr ? real(display, context) : EGL_FALSE;
}

OVLHOOK_EXPORT EGLBoolean eglTerminate(EGLDisplay display)
{
    PFNEGLTERMINATEPROC real = realEgl(&EglFunctions::terminate, "eglTerminate");
    for (EGLContext context : EglObjects::instance().terminated(display))
        OverlayHook::instance().beforeDestroyContext(context, context == t_current);
    return real != nullptr ? real(display) : EGL_FALSE;
}

OVLHOOK_EXPORT __eglMustCastToProperFunctionPointerType eglGetProcAddress(const char* name)
{
    PFNEGLGETPROCADDRESSPROC real = realEgl(&EglFunctions::getProcAddress, "eglGetProcAddress");
    const __eglMustCastToProperFunctionPointerType fn = real != nullptr ? real(name) : nullptr;
    void* ours = OvlHook::eglReplacementFor(name);
    // A function the implementation lacks stays missing: games test for extensions that way.
    if (ours == nullptr || fn == nullptr)
        return fn;
    if (reinterpret_cast<void*>(fn) != ours)
        OvlHook::rememberRealEgl(name, reinterpret_cast<void*>(fn));
    return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(ours);
}

OVLHOOK_UNINSTRUMENTED void* OvlHook::eglReplacementFor(const char* name)
{
    if (name == nullptr || name[0] != 'e' || name[1] != 'g' || name[2] != 'l')
        return nullptr;
    if (sameName(name, "eglSwapBuffers"))
        return reinterpret_cast<void*>(&eglSwapBuffers);
    if (sameName(name, "eglSwapBuffersWithDamageKHR"))
        return reinterpret_cast<void*>(&eglSwapBuffersWithDamageKHR);
    if (sameName(name, "eglSwapBuffersWithDamageEXT"))
        return reinterpret_cast<void*>(&eglSwapBuffersWithDamageEXT);
    if (sameName(name, "eglGetProcAddress"))
        return reinterpret_cast<void*>(&eglGetProcAddress);
    if (sameName(name, "eglGetDisplay"))
        return reinterpret_cast<void*>(&eglGetDisplay);
    if (sameName(name, "eglGetPlatformDisplay"))
        return reinterpret_cast<void*>(&eglGetPlatformDisplay);
    if (sameName(name, "eglGetPlatformDisplayEXT"))
        return reinterpret_cast<void*>(&eglGetPlatformDisplayEXT);
    if (sameName(name, "eglCreateWindowSurface"))
        return reinterpret_cast<void*>(&eglCreateWindowSurface);
    if (sameName(name, "eglCreatePlatformWindowSurface"))
        return reinterpret_cast<void*>(&eglCreatePlatformWindowSurface);
    if (sameName(name, "eglCreatePlatformWindowSurfaceEXT"))
        return reinterpret_cast<void*>(&eglCreatePlatformWindowSurfaceEXT);
    if (sameName(name, "eglDestroySurface"))
        return reinterpret_cast<void*>(&eglDestroySurface);
    if (sameName(name, "eglMakeCurrent"))
        return reinterpret_cast<void*>(&eglMakeCurrent);
    if (sameName(name, "eglReleaseThread"))
        return reinterpret_cast<void*>(&eglReleaseThread);
    if (sameName(name, "eglDestroyContext"))
        return reinterpret_cast<void*>(&eglDestroyContext);
    if (sameName(name, "eglTerminate"))
        return reinterpret_cast<void*>(&eglTerminate);
    return nullptr;
}
