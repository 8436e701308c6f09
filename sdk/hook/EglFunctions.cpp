// Finding the real EGL functions behind the hook.
#include "EglFunctions.h"

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

namespace OvlHook {

EglFunctions& realEglFunctions()
{
    static EglFunctions functions;
    return functions;
}

// Tries three places in turn and returns null when all fail: the next library after this one, then
// a libEGL already in the process, then the real eglGetProcAddress.
void* lookUpRealEgl(const char* name)
{
    // Linked to the game (or preloaded after us).
    if (void* fn = realDlsym()(RTLD_NEXT, name))
        return fn;
    // Loaded by the game with dlopen, out of the global lookup (glmark2, libepoxy).
    void* fn = nullptr;
    // RTLD_NOLOAD never loads libEGL; the dlclose only drops the reference this dlopen added, so
    // the game's copy stays loaded.
    if (void* lib = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        fn = realDlsym()(lib, name);
        dlclose(lib);
    }
    // eglGetProcAddress itself stops here, since looking it up through realEgl would come straight
    // back into this function.
    if (fn != nullptr || std::strcmp(name, "eglGetProcAddress") == 0)
        return fn;
    // Extensions are only handed out by eglGetProcAddress.
    PFNEGLGETPROCADDRESSPROC getProcAddress = realEgl(&EglFunctions::getProcAddress, "eglGetProcAddress");
    return getProcAddress != nullptr ? reinterpret_cast<void*>(getProcAddress(name)) : nullptr;
}

GetProcAddressFn realEglGetProcAddress()
{
    return reinterpret_cast<GetProcAddressFn>(realEgl(&EglFunctions::getProcAddress, "eglGetProcAddress"));
}

void rememberRealEgl(const char* name, void* function)
{
    if (function == nullptr)
        return;
    EglFunctions& functions = realEglFunctions();
    // Fills a slot only while it is still null, so a pointer already found by realEgl or an
    // earlier lookup is kept and every thread sees the same one.
    auto keep = [function](auto& slot) {
        using Fn = std::remove_reference_t<decltype(slot)>;
        Fn expected = nullptr;
        __atomic_compare_exchange_n(&slot, &expected, reinterpret_cast<Fn>(function), false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE);
    };
#define OVLHOOK_EGL_REMEMBER(type, slot, text)                                                                  \
    if (std::strcmp(name, text) == 0) {                                                                          \
        keep(functions.slot);                                                                                    \
        return;                                                                                                  \
    }
    // A name not in the list is ignored.
    OVLHOOK_EGL_FUNCTIONS(OVLHOOK_EGL_REMEMBER)
#undef OVLHOOK_EGL_REMEMBER
}

} // namespace OvlHook
