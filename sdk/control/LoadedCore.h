// libovlcore's exports looked up by name, for the programs that drive an SDK from outside
// the plugin: the tests and the demo host. The plugin itself goes through its SDK wrapper.
#pragma once

#include "ovlsdk/OverlaySdk.h"
#include "ovlsdk/OvlCoreControl.h"

#include <string>

namespace nsOverlaySDK {

// Where the plugin loads libovlcore from, below its application folder.
std::string coreModulePath(const std::string& appFolder);

class LoadedCore {
public:
    enum class Load {
        // Only the copy this process already has (the plugin's): never load one. The module
        // is held until this object goes.
        AlreadyLoaded,
        // Load it if needed, and keep it for the life of the process.
        LoadAndKeep,
    };

    LoadedCore() = default;
    ~LoadedCore();
    LoadedCore(const LoadedCore&) = delete;
    LoadedCore& operator=(const LoadedCore&) = delete;

    // Resolves every export of the libovlcore at `path`; true when the module is there and
    // has them all. After a false return the exports found (if any) stay set.
    bool resolve(const std::string& path, Load load);
    // Why the last resolve failed: the loader's message or the missing export.
    const std::string& error() const { return failure; }

    // The SDK's own entry points.
    CreateCastorFn createCastor = nullptr;
    DestoryCastorFn destroyCastor = nullptr;
    CreateDataFn createData = nullptr;
    DestoryDataFn destroyData = nullptr;
    // Its in-process control entry points (OvlCoreControl.h).
    OvlCoreDeliverMessageFn deliver = nullptr;
    OvlCoreWaitInputIdleFn waitInputIdle = nullptr;
    OvlCoreSetGameClientSizeFn setGameClientSize = nullptr;
    OvlCoreReadCanvasFn readCanvas = nullptr;
    OvlCoreSetFrameObserverFn setFrameObserver = nullptr;
    OvlCoreFrameCountFn frameCount = nullptr;
    OvlCoreCurrentRateFn currentRate = nullptr;
    OvlCoreTickCountFn tickCount = nullptr;
    OvlCoreAttachedCallbacksFn attachedCallbacks = nullptr;

private:
    void release();

    void* held = nullptr;
    std::string failure;
};

} // namespace nsOverlaySDK
