// The plugin's entry: static registration with the host's registry and the reactions to
// game processes and run modes.
#include "VoiceOverlayController.h"

#include "DisplayWindowController.h"
#include "HostServices.h"
#include "OverlaySdkWrapper.h"
#include "PluginLog.h"
#include "UiThread.h"

#include "host/HostContract.h"
#include "host/Logger.h"
#include "host/ObjBase.h"
#include "host/ServiceKeys.h"
#include "host/Services.h"

#include <new>

namespace ZynOverlay {

namespace {

std::shared_ptr<void> registerController()
{
    std::shared_ptr<Framework::ObjBase> registry = Framework::GetObjBase();
    if (!registry)
        return {};
    auto creator = []() -> void* {
        auto* controller = new (std::nothrow) VoiceOverlayController(nullptr);
        return controller ? static_cast<IVoiceOverlayController*>(controller) : nullptr;
    };
    auto deleter = [](void* object) {
        if (!object)
            return;
        delete static_cast<VoiceOverlayController*>(static_cast<IVoiceOverlayController*>(object));
    };
    return registry->registerClass(ServiceKeys::VoiceOverlayController, creator, deleter);
}

// Kept for the library's lifetime; releasing it at unload removes the class again.
std::shared_ptr<void> registrationToken = registerController();

boost::shared_ptr<OverlaySdkWrapper>& sdkWrapper()
{
    return SingletonT<OverlaySdkWrapper>::getInstance();
}

} // namespace

VoiceOverlayController::VoiceOverlayController(QObject* parent)
    : QObject(parent), connections(std::make_shared<nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase>>())
{
    // The registry may create us on a host thread; our queued calls must reach the UI thread.
    moveToUiThreadIfOwned(this);
}

VoiceOverlayController::~VoiceOverlayController()
{
    // Before anything of this object goes: the host may announce a run mode on any thread.
    stopRunModeNotifications();
    connections.reset();
    displayWindowController.reset();
}

void VoiceOverlayController::init()
{
    DisplayWindowController* windows = new DisplayWindowController(nullptr);
    // boost::shared_ptr hands the object to the deleter itself if its bookkeeping cannot
    // be allocated, then rethrows.
    displayWindowController.reset(windows, [](DisplayWindowController* object) { object->deleteLater(); });
    displayWindowController->initOverlayWindows();

    // Created here, on the UI thread, before any game process is reported.
    sdkWrapper();

    Framework::SignalManager2& signalManager = *SingletonT<Framework::SignalManager2>::getInstance();
    connections->add(Framework::connectSignal(signalManager, HostSignals::OverlayProcessCreated, this,
                                              &VoiceOverlayController::onOverlayProcessCreated,
                                              "VoiceOverlayController::onOverlayProcessCreated"));
    connections->add(Framework::connectSignal(signalManager, HostSignals::OverlayProcessExit, this,
                                              &VoiceOverlayController::onOverlayProcessExit,
                                              "VoiceOverlayController::onOverlayProcessExit"));
}

void VoiceOverlayController::uninit()
{
    SingletonT<OverlaySdkWrapper>::resetInstance();
}

void VoiceOverlayController::onOverlayProcessCreated(const DWORD& processId, std::shared_ptr<void> processHandle)
{
    ZYN_UI_THREAD_GUARD(onOverlayProcessCreated, ZYN_ARG(DWORD, processId),
                        ZYN_ARG(std::shared_ptr<void>, processHandle));

    auto settingsManager = hostService<ZynCore::ISettingsManager>(ZYN_HERE);
    if (!settingsManager)
        return;  // without settings the overlay counts as switched off
    boost::shared_ptr<ZynCore::SettingsRecord> settings = settingsManager->getSettings();
    if (!isOverlayModuleEnabled() || !settings || !settings->voiceOverlayEnabled)
        return;

    boost::shared_ptr<OverlaySdkWrapper>& wrapper = sdkWrapper();
    if (!wrapper->initSdk())
        return;
    wrapper->setOverlayProcess(processId, processHandle);
    if (displayWindowController)
        displayWindowController->startOverlayWindows();
    currentProcessId = processId;
}

void VoiceOverlayController::onOverlayProcessExit(const DWORD& processId)
{
    ZYN_UI_THREAD_GUARD(onOverlayProcessExit, ZYN_ARG(DWORD, processId));
    if (processId != currentProcessId)
        return;
    boost::shared_ptr<OverlaySdkWrapper>& wrapper = sdkWrapper();
    wrapper->removeOverlayProcess(processId);
    wrapper->uninitSdk();
    if (displayWindowController)
        displayWindowController->stopOverlayWindows();
    currentProcessId = 0;
}

void VoiceOverlayController::onRunModeChange(uint32_t oldRunMode, uint32_t newRunMode)
{
    ZYN_UI_THREAD_GUARD(onRunModeChange, ZYN_ARG(uint32_t, oldRunMode), ZYN_ARG(uint32_t, newRunMode));
    if (!(newRunMode & HostContract::RunMode::kShutdown))
        return;
    connections.reset();
    sdkWrapper()->uninitSdk();
    if (displayWindowController) {
        displayWindowController->uninitOverlayWindows();
        displayWindowController.reset();
    }
    currentProcessId = 0;
}

bool VoiceOverlayController::isOverlayModuleEnabled()
{
    std::shared_ptr<ZynCore::IModuleSwitchManager> moduleSwitch =
        getHostService<ZynCore::IModuleSwitchManager>(ServiceKeys::ModuleSwitchManager);
    if (!moduleSwitch) {
        Logger::LogW(3, L"ModuleSwitcher", L"get_module_switch_failed");
        return false;
    }
    return moduleSwitch->isModuleEnabled(std::string("voice_overlay"));
}

} // namespace ZynOverlay
