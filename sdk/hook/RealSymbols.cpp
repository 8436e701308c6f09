// Finding the real functions behind the hook.
#include "RealSymbols.h"

#include "EglFunctions.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <type_traits>

// Read by the dlsym entry stub, which must not call anything before it has it.
extern "C" {
// The real dlsym, read by the entry stub without any call; null until realDlsym resolves it, then
// published with release order so the stub sees a complete pointer.
__attribute__((visibility("hidden"))) void* ovlhook_real_dlsym = nullptr;
__attribute__((visibility("hidden"))) OVLHOOK_UNINSTRUMENTED void* ovlhook_resolve_dlsym();
}
// Gives the entry stub the real dlsym, resolving it on first use.
OVLHOOK_UNINSTRUMENTED void* ovlhook_resolve_dlsym()
{
    return reinterpret_cast<void*>(OvlHook::realDlsym());
}

namespace OvlHook {
namespace {

template <typename Fn>
Fn lookupNext(const char* name)
{
    return reinterpret_cast<Fn>(realGlFunction(name));
}

// Returns the cached pointer in `slot`, or looks it up and caches it. Only a non-null result is
// stored, so a symbol not found yet is looked up again on the next call. Two threads may both look
// up, and each stores the same value.
template <typename Fn>
Fn loadOnce(Fn& slot, const char* name)
{
    Fn fn = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (fn == nullptr) {
        fn = lookupNext<Fn>(name);
        if (fn != nullptr)
            __atomic_store_n(&slot, fn, __ATOMIC_RELEASE);
    }
    return fn;
}

} // namespace

// Asks for the versioned dlsym, the newer version first and then the older one. A null result is
// stored too, so nothing is cached and the next call tries again.
OVLHOOK_UNINSTRUMENTED DlsymFn realDlsym()
{
    DlsymFn fn = reinterpret_cast<DlsymFn>(__atomic_load_n(&ovlhook_real_dlsym, __ATOMIC_ACQUIRE));
    if (fn == nullptr) {
        // dlvsym is not ours, so this cannot come back to our dlsym.
        fn = reinterpret_cast<DlsymFn>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
        if (fn == nullptr)
            fn = reinterpret_cast<DlsymFn>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
        __atomic_store_n(&ovlhook_real_dlsym, reinterpret_cast<void*>(fn), __ATOMIC_RELEASE);
    }
    return fn;
}

// A handle to the game's GL library, kept for the process. RTLD_NOLOAD finds only a library
// already loaded. Only when none is found does it load libGL.so.1 itself, with RTLD_LOCAL so its
// symbols do not join the global scope.
void* gameGlLibrary()
{
    static std::atomic<void*> library{nullptr};
    void* handle = library.load(std::memory_order_acquire);
    if (handle != nullptr)
        return handle;
    // The game's own, under the names GL loaders open (a handle to a loaded library only).
    for (const char* name : {"libGL.so.1", "libGLX.so.0", "libGL.so"}) {
        handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
        if (handle != nullptr)
            break;
    }
    // A game swapping through a libGL of another name: the system's dispatches to the same driver.
    if (handle == nullptr)
        handle = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    void* expected = nullptr;
    // The first handle stored wins. A thread that loses the race returns the stored handle instead
    // of its own.
    if (!library.compare_exchange_strong(expected, handle, std::memory_order_acq_rel)) {
        dlclose(handle); // another thread was first; drop our extra reference
        return expected;
    }
    return handle;
}

// The next definition of `name` after this library, as the game would get it without the hook.
void* realGlFunction(const char* name)
{
    void* fn = realDlsym()(RTLD_NEXT, name);
    // Only for GLX names: a program that never swaps must not get libGL loaded by us.
    if (fn == nullptr && name[0] == 'g' && name[1] == 'l' && name[2] == 'X') {
        if (void* library = gameGlLibrary())
            fn = realDlsym()(library, name);
    }
    return fn;
}

RealSymbols& realSymbols()
{
    static RealSymbols symbols;
    return symbols;
}

SwapBuffersFn realSwapBuffers() { return loadOnce(realSymbols().swapBuffers, "glXSwapBuffers"); }

GetProcAddressFn realGetProcAddress()
{
    // The ARB name is preferred. The plain name is tried only when the ARB lookup fails.
    GetProcAddressFn fn = loadOnce(realSymbols().getProcAddressARB, "glXGetProcAddressARB");
    return fn != nullptr ? fn : loadOnce(realSymbols().getProcAddress, "glXGetProcAddress");
}

// The member pointer picks which xcb event function's slot is loaded, so one function serves all
// three.
XcbEventFn realXcb(XcbEventFn RealSymbols::*which, const char* name) { return loadOnce(realSymbols().*which, name); }

SelectInputFn realSelectInput() { return loadOnce(realSymbols().selectInput, "XSelectInput"); }
MakeCurrentFn realMakeCurrent() { return loadOnce(realSymbols().makeCurrent, "glXMakeCurrent"); }
MakeContextCurrentFn realMakeContextCurrent()
{
    return loadOnce(realSymbols().makeContextCurrent, "glXMakeContextCurrent");
}
DestroyContextFn realDestroyContext() { return loadOnce(realSymbols().destroyContext, "glXDestroyContext"); }
CreateWindowFn realCreateWindow() { return loadOnce(realSymbols().createWindow, "glXCreateWindow"); }
DestroyWindowFn realDestroyWindow() { return loadOnce(realSymbols().destroyWindow, "glXDestroyWindow"); }

// Records a real function the caller already holds. The compare-exchange fills only an empty slot,
// so the first pointer recorded for a name is kept. Names starting with 'e' go to the EGL table,
// and names not listed are ignored.
void rememberReal(const char* name, void* function)
{
    if (function == nullptr)
        return;
    if (name[0] == 'e') {
        rememberRealEgl(name, function);
        return;
    }
    RealSymbols& s = realSymbols();
    auto keep = [&](auto& slot) {
        using Fn = std::remove_reference_t<decltype(slot)>;
        Fn expected = nullptr;
        __atomic_compare_exchange_n(&slot, &expected, reinterpret_cast<Fn>(function), false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE);
    };
    if (!std::strcmp(name, "glXSwapBuffers"))
        keep(s.swapBuffers);
    else if (!std::strcmp(name, "glXGetProcAddressARB"))
        keep(s.getProcAddressARB);
    else if (!std::strcmp(name, "glXGetProcAddress"))
        keep(s.getProcAddress);
    else if (!std::strcmp(name, "xcb_wait_for_event"))
        keep(s.waitForEvent);
    else if (!std::strcmp(name, "xcb_poll_for_event"))
        keep(s.pollForEvent);
    else if (!std::strcmp(name, "xcb_poll_for_queued_event"))
        keep(s.pollForQueuedEvent);
    else if (!std::strcmp(name, "XSelectInput"))
        keep(s.selectInput);
    else if (!std::strcmp(name, "glXMakeCurrent"))
        keep(s.makeCurrent);
    else if (!std::strcmp(name, "glXMakeContextCurrent"))
        keep(s.makeContextCurrent);
    else if (!std::strcmp(name, "glXDestroyContext"))
        keep(s.destroyContext);
    else if (!std::strcmp(name, "glXCreateWindow"))
        keep(s.createWindow);
    else if (!std::strcmp(name, "glXDestroyWindow"))
        keep(s.destroyWindow);
}

} // namespace OvlHook
