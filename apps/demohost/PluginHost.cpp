// Plugin lifetime as the host drives it.
#include "PluginHost.h"

#include "IVoiceOverlayController.h"

#include "host/NamedSignals.h"
#include "host/ObjBase.h"
#include "host/RunMode.h"
#include "host/ServiceKeys.h"

#include <thread>
#include <utility>

namespace {

// The host emits from its own threads; a short-lived one stands in for them.
template <class Emit>
void emitOnHostThread(Emit emit)
{
    std::thread host(std::move(emit));
    host.join();
}

} // namespace

PluginHost::~PluginHost()
{
    shutdown();
}

bool PluginHost::load(QString* error)
{
    std::shared_ptr<Framework::ObjBase> registry = Framework::GetObjBase();
    if (!registry) {
        if (error)
            *error = QStringLiteral("no object registry");
        return false;
    }
    object = registry->getObject(ServiceKeys::VoiceOverlayController);
    if (!object) {
        if (error)
            *error = QStringLiteral("the registry has no class under %1 (plugin module missing?)")
                         .arg(QString::fromWCharArray(ServiceKeys::VoiceOverlayController));
        return false;
    }
    // The creator hands out the controller's interface part.
    controller = static_cast<ZynOverlay::IVoiceOverlayController*>(object.get());
    return true;
}

void PluginHost::init()
{
    if (controller)
        controller->init();
}

void PluginHost::reportProcessCreated(DWORD processId, std::shared_ptr<void> processHandle)
{
    emitOnHostThread([processId, processHandle] {
        SingletonT<Framework::SignalManager2>::getInstance()->emitSignal<void(DWORD, std::shared_ptr<void>)>(
            "OverlayProcessCreated", processId, processHandle);
    });
}

void PluginHost::reportProcessExit(DWORD processId)
{
    emitOnHostThread([processId] {
        SingletonT<Framework::SignalManager2>::getInstance()->emitSignal<void(DWORD)>("OverlayProcessExit", processId);
    });
}

void PluginHost::shutdown()
{
    if (shutDown || !controller)
        return;
    shutDown = true;
    emitOnHostThread([] { Framework::announceRunMode(Framework::currentRunMode() | Framework::kRunModeShutdown); });
    controller->uninit();
    controller = nullptr;
    object.reset();
}
