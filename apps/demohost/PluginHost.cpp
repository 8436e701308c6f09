// Plugin lifetime as the host drives it.
#include "PluginHost.h"

#include "IVoiceOverlayController.h"

#include "host/HostContract.h"
#include "host/Logger.h"
#include "host/ObjBase.h"
#include "host/RunMode.h"
#include "host/ServiceKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <thread>
#include <utility>

namespace {

// Longest the host waits for the plugin to act on the shutdown run mode.
constexpr int kShutdownAnswerMs = 5000;

// The host emits from its own threads; a short-lived one stands in for them.
template <class Call>
void emitOnHostThread(Call call)
{
    std::thread host(std::move(call));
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
        Framework::emitSignal(*SingletonT<Framework::SignalManager2>::getInstance(), HostSignals::OverlayProcessCreated,
                              processId, processHandle);
    });
}

void PluginHost::reportProcessExit(DWORD processId)
{
    emitOnHostThread([processId] {
        Framework::emitSignal(*SingletonT<Framework::SignalManager2>::getInstance(), HostSignals::OverlayProcessExit,
                              processId);
    });
}

bool PluginHost::processSignalsConnected()
{
    auto bus = SingletonT<Framework::SignalManager2>::getInstance();
    return bus->connectionCount(HostSignals::OverlayProcessCreated.name) != 0 ||
           bus->connectionCount(HostSignals::OverlayProcessExit.name) != 0;
}

void PluginHost::shutdown()
{
    if (shutDown || !controller)
        return;
    shutDown = true;
    const uint32_t runMode = Framework::currentRunMode() | HostContract::RunMode::kShutdown;
    emitOnHostThread([runMode] { Framework::announceRunMode(runMode); });
    // The controller re-posts the run mode to this thread. It must run here, before uninit
    // and the release: a queued call dies with its receiver, and the SDK would stay up.
    // Its first act is to drop the process signals, which is how the host sees it ran.
    // A running loop, as the host's own would be, so that what the controller hands to
    // deleteLater goes at the next turn of a loop at this level.
    QElapsedTimer waited;
    waited.start();
    while (QCoreApplication::instance() && processSignalsConnected() && waited.elapsed() < kShutdownAnswerMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (processSignalsConnected())
        Logger::LogW(3, L"DemoHost", L"plugin_ignored_shutdown|run_mode=0x%x", runMode);
    else
        Logger::LogW(1, L"DemoHost", L"plugin_shut_down|run_mode=0x%x", runMode);
    controller->uninit();
    controller = nullptr;
    object.reset();
}
