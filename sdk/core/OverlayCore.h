// The SDK object (Castor) of libovlcore: its scene, its tick thread, the game link that
// carries frames to a game and hands its input to the handlers on the link's thread, and
// an input thread for messages given in process.
#pragma once

#include "GameLink.h"
#include "InputQueue.h"
#include "SceneState.h"
#include "TickLoop.h"
#include "ovlsdk/OvlCoreControl.h"
#include "ovlsdk/OverlaySdk.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace OvlCore {

class OverlayCore : public nsOverlaySDK::Castor, private CoreEndpoint {
public:
    OverlayCore();
    // Stops every thread and the link; no callback into the plugin follows.
    ~OverlayCore() override;

    int Init() override;
    std::pair<int, int> GetCanvasSize() override;
    void SetConfig(nsOverlaySDK::Data* config) override;
    std::shared_ptr<void> CreateSource(int type, nsOverlaySDK::Data* data) override;
    void UpdateSource(std::shared_ptr<void> source, nsOverlaySDK::Data* data) override;
    void EnableSource(std::shared_ptr<void> source, bool enabled) override;
    void SetSourceRenderer(std::shared_ptr<void> source, nsOverlaySDK::CustomSourceInterface* renderer) override;
    void SetSourceHandler(std::shared_ptr<void> source, nsOverlaySDK::SourceHandlerInterface* handler) override;
    std::shared_ptr<void> AddSceneItem(int scene, std::shared_ptr<void> source,
                                       nsOverlaySDK::SceneItemDesc* desc) override;
    void UpdateSceneItem(std::shared_ptr<void> item, nsOverlaySDK::SceneItemDesc* desc) override;
    void ShowSceneItem(std::shared_ptr<void> item, bool visible) override;
    void EnableSceneItem(std::shared_ptr<void> item, const bool& enabled) override;
    std::shared_ptr<void> AddHotKey(int id, int modifiers, int key, std::function<void(bool)> callback,
                                    int flags) override;

    // The in-process entry point (OvlCoreControl.h).
    bool deliverMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool waitInputIdle(int timeoutMs);
    void setGameClientSize(int width, int height) { setPeerClientSize(width, height); }
    bool readCanvas(void* buffer, uint32_t stride, int width, int height);
    void setFrameObserver(OvlCoreFrameObserver observer, void* context);
    uint64_t frameCount() const { return frames.load(); }
    int currentRate() const { return ticks.rate(); }
    uint64_t tickCount() const { return ticks.count(); }
    void attachedCallbacks(int& renderers, int& handlers) const { scene->attachedCallbacks(renderers, handlers); }

private:
    // CoreEndpoint, for the game link.
    void deliverInput(UINT message, WPARAM wParam, LPARAM lParam) override;
    void deliverHotKeyInput(UINT message, WPARAM wParam, LPARAM lParam) override;
    void setPeerClientSize(int width, int height) override;
    PeerCheck checkPeerProcess(DWORD processId) override;
    uint64_t peerHandlerEpoch() override;

    void onFrame(const FrameView& frame, const FramePlacement& placement);

    std::shared_ptr<SceneState> scene;
    TickLoop ticks;
    InputQueue input;
    std::unique_ptr<GameLink> link;
    bool initialised = false;

    std::mutex peerSizeLock;
    int peerWidth = 0;
    int peerHeight = 0;

    std::mutex observerLock;
    OvlCoreFrameObserver observer = nullptr;
    void* observerContext = nullptr;
    std::atomic<uint64_t> frames{0};
};

} // namespace OvlCore
