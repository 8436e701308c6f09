// The exports of libovlcore: the SDK contract's four functions and the in-process
// control entry point.
#include "CoreData.h"
#include "OverlayCore.h"
#include "ovlsdk/OvlCoreControl.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Live SDK objects, newest last; the control functions act on the newest. A control
// call holds the lock, so DestoryCastor cannot free the object under it.
std::mutex registryLock;

std::vector<OvlCore::OverlayCore*>& liveCores()
{
    // Allocated and never deleted, so the registry is not destroyed during static destruction at
    // process exit.
    static auto* cores = new std::vector<OvlCore::OverlayCore*>();
    return *cores;
}

std::set<nsOverlaySDK::Data*>& liveData()
{
    static auto* data = new std::set<nsOverlaySDK::Data*>();
    return *data;
}

// The lock is held across the whole call, so DestoryCastor, which removes cores under the same
// lock, waits until the call finishes. The fallback's type must be exactly the call's return type.
template <class Call>
auto withActiveCore(Call call, decltype(call(nullptr)) fallback)
{
    std::lock_guard<std::mutex> guard(registryLock);
    if (liveCores().empty())
        return fallback;
    // With several live cores, only the most recently created one is driven.
    return call(liveCores().back());
}

} // namespace

extern "C" {

OVLCORE_API nsOverlaySDK::Castor* CreateCastor()
{
    // Constructed before the lock is taken, so the constructor runs without holding the registry.
    auto* core = new OvlCore::OverlayCore();
    std::lock_guard<std::mutex> guard(registryLock);
    liveCores().push_back(core);
    return core;
}

OVLCORE_API void DestoryCastor(nsOverlaySDK::Castor*& castor)
{
    OvlCore::OverlayCore* core = nullptr;
    {
        std::lock_guard<std::mutex> guard(registryLock);
        auto& cores = liveCores();
        auto found = std::find_if(cores.begin(), cores.end(),
                                  [&](OvlCore::OverlayCore* live) { return live == castor; });
        // A pointer that is not in the registry is ignored, whether it was never created here or
        // was already destroyed, and the caller's variable is left as it is.
        if (found == cores.end())
            return;
        core = *found;
        cores.erase(found);
    }
    // Outside the lock: stopping joins threads that may be inside a control call's wait.
    delete core;
    // Nulling through the reference means a second DestoryCastor on the same variable finds
    // nothing.
    castor = nullptr;
}

OVLCORE_API nsOverlaySDK::Data* CreateData()
{
    auto* data = new OvlCore::CoreData();
    std::lock_guard<std::mutex> guard(registryLock);
    liveData().insert(data);
    return data;
}

OVLCORE_API void DestoryData(nsOverlaySDK::Data*& data)
{
    {
        std::lock_guard<std::mutex> guard(registryLock);
        // Same rule as DestoryCastor: only pointers that CreateData handed out are deleted, each
        // at most once.
        if (liveData().erase(data) == 0)
            return;
    }
    // The set holds base pointers, but every entry was created as a CoreData. The downcast
    // restores that type before delete.
    delete static_cast<OvlCore::CoreData*>(data);
    data = nullptr;
}

OVLCORE_API bool OvlCore_DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return withActiveCore([&](OvlCore::OverlayCore* core) { return core->deliverMessage(message, wParam, lParam); },
                          false);
}

OVLCORE_API bool OvlCore_WaitInputIdle(int timeoutMs)
{
    return withActiveCore([&](OvlCore::OverlayCore* core) { return core->waitInputIdle(timeoutMs); }, false);
}

OVLCORE_API bool OvlCore_SetGameClientSize(int width, int height)
{
    return withActiveCore(
        [&](OvlCore::OverlayCore* core) {
            core->setGameClientSize(width, height);
            // setGameClientSize returns nothing, so the lambda returns true; the result then tells
            // whether a live core received the size.
            return true;
        },
        false);
}

OVLCORE_API bool OvlCore_ReadCanvas(void* buffer, uint32_t stride, int width, int height)
{
    return withActiveCore(
        [&](OvlCore::OverlayCore* core) { return core->readCanvas(buffer, stride, width, height); }, false);
}

OVLCORE_API bool OvlCore_SetFrameObserver(OvlCoreFrameObserver observer, void* context)
{
    return withActiveCore(
        [&](OvlCore::OverlayCore* core) {
            core->setFrameObserver(observer, context);
            return true;
        },
        false);
}

OVLCORE_API uint64_t OvlCore_FrameCount()
{
    // uint64_t{0} makes the fallback match the lambda's return type, as withActiveCore's signature
    // requires.
    return withActiveCore([](OvlCore::OverlayCore* core) { return core->frameCount(); }, uint64_t{0});
}

OVLCORE_API int OvlCore_CurrentRate()
{
    return withActiveCore([](OvlCore::OverlayCore* core) { return core->currentRate(); }, 0);
}

OVLCORE_API uint64_t OvlCore_TickCount()
{
    return withActiveCore([](OvlCore::OverlayCore* core) { return core->tickCount(); }, uint64_t{0});
}

OVLCORE_API bool OvlCore_AttachedCallbacks(int* renderers, int* handlers)
{
    // Checked before locking, so null outputs fail even when a core is live.
    if (!renderers || !handlers)
        return false;
    return withActiveCore(
        [&](OvlCore::OverlayCore* core) {
            core->attachedCallbacks(*renderers, *handlers);
            return true;
        },
        false);
}

} // extern "C"
