// The host's side of the plugin: creates the voice overlay controller through the object
// registry by its key (which loads the plugin module), initialises it, tells it about game
// processes through the host's named signals and announces the shutdown run mode.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <memory>

namespace ZynOverlay {
class IVoiceOverlayController;
}

class PluginHost {
public:
    PluginHost() = default;
    // Shuts the plugin down if that has not happened yet.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // UI thread. False (with `error` when given) when the registry has no class under
    // the controller's key.
    bool load(QString* error = nullptr);
    // The host's init call, once, on the UI thread.
    void init();

    // "OverlayProcessCreated" / "OverlayProcessExit", emitted on a host thread as the
    // host does; the plugin re-posts to its UI thread. The handle is the host's own copy.
    void reportProcessCreated(DWORD processId, std::shared_ptr<void> processHandle);
    void reportProcessExit(DWORD processId);

    // The shutdown run mode (waited for until the controller has acted on it: the log gets
    // "plugin_shut_down"), then uninit, then the controller is released. UI thread.
    void shutdown();

private:
    static bool processSignalsConnected();

    std::shared_ptr<void> object;  // keeps the registry's instance alive
    ZynOverlay::IVoiceOverlayController* controller = nullptr;
    bool shutDown = false;
};
