/*
 * Opens libovlcore with dlopen and fills the function-pointer fields declared in LoadedCore.h by
 * looking up each export with dlsym. resolve is the only entry point. It first drops any module
 * held from an earlier call, then opens the library in the mode the Load value picks, then looks
 * up every export. The first failure is recorded in the text that error() returns. Only an
 * AlreadyLoaded handle is stored, so only that one is closed by release and the destructor.
 */
#include "LoadedCore.h"

#include <dlfcn.h>

namespace nsOverlaySDK {

namespace {

template <class Fn>
bool find(void* module, const char* name, Fn& target, std::string& failure)
{
    // dlsym returns null for a missing name, so the field becomes null rather than keeping a value
    // from an earlier resolve.
    target = reinterpret_cast<Fn>(dlsym(module, name));
    // Only the first missing export is reported; later misses leave that message as it is.
    if (!target && failure.empty())
        failure = std::string("no export ") + name;
    return target != nullptr;
}

} // namespace

std::string coreModulePath(const std::string& appFolder)
{
    return appFolder + "/libs/libovlcore.so";
}

LoadedCore::~LoadedCore()
{
    release();
}

void LoadedCore::release()
{
    if (held)
        dlclose(held);
    held = nullptr;
}

bool LoadedCore::resolve(const std::string& path, Load load)
{
    release();
    failure.clear();
    // RTLD_NOLOAD makes dlopen fail unless the library is already in the process, so AlreadyLoaded
    // never loads a copy of its own.
    const int mode = load == Load::AlreadyLoaded ? RTLD_NOW | RTLD_NOLOAD : RTLD_NOW | RTLD_LOCAL;
    void* module = dlopen(path.c_str(), mode);
    if (!module) {
        const char* why = dlerror();
        failure = why ? why : path + " is not loaded";
        return false;
    }
    // A LoadAndKeep handle is not stored, so nothing here ever closes it and the module stays
    // loaded.
    if (load == Load::AlreadyLoaded)
        held = module;
    // Uses &= rather than && so every lookup still runs after a miss, and every export that exists
    // gets set.
    bool all = find(module, kExportCreateCastor, createCastor, failure);
    all &= find(module, kExportDestoryCastor, destroyCastor, failure);
    all &= find(module, kExportCreateData, createData, failure);
    all &= find(module, kExportDestoryData, destroyData, failure);
    all &= find(module, kExportDeliverMessage, deliver, failure);
    all &= find(module, kExportWaitInputIdle, waitInputIdle, failure);
    all &= find(module, kExportSetGameClientSize, setGameClientSize, failure);
    all &= find(module, kExportReadCanvas, readCanvas, failure);
    all &= find(module, kExportSetFrameObserver, setFrameObserver, failure);
    all &= find(module, kExportFrameCount, frameCount, failure);
    all &= find(module, kExportCurrentRate, currentRate, failure);
    all &= find(module, kExportTickCount, tickCount, failure);
    all &= find(module, kExportAttachedCallbacks, attachedCallbacks, failure);
    return all;
}

} // namespace nsOverlaySDK
