// The SDK object: Castor operations on the scene, the frame clock, the game link (whose
// thread hands the game's input to the handlers) and the in-process input thread.
#include "OverlayCore.h"

#include "CoreData.h"
#include "platform/WinApi.h"

#include <algorithm>

namespace OvlCore {

OverlayCore::OverlayCore() : scene(SceneState::create())
{
}

OverlayCore::~OverlayCore()
{
    // Frames first (the link is still there to receive them), then the link, whose
    // threads may still be delivering input, then the input thread itself.
    ticks.stop();
    scene->clearListeners();
    link.reset();
    input.stop();
    setFrameObserver(nullptr, nullptr);
}

int OverlayCore::Init()
{
    if (initialised)
        return 0;
    initialised = true;
    input.start([this](const InputQueue::Message& message) {
        scene->dispatchInput(message.message, message.wParam, message.lParam, message.hotKeyOnly);
    });
    if (GameLinkFactory factory = gameLinkFactory())
        link = factory(*this);
    if (link) {
        GameLink* target = link.get();
        scene->setListeners([target](const FramePlacement& placement) { target->publishPlacement(placement); },
                            [target](HWND window) { target->setGameWindow(window); });
        target->setGameWindow(scene->gameWindow());
    }
    ticks.start([this] {
        return scene->renderFrames([this](const FrameView& frame, const FramePlacement& placement) {
            onFrame(frame, placement);
        });
    });
    return 0;
}

void OverlayCore::onFrame(const FrameView& frame, const FramePlacement& placement)
{
    frames.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(observerLock);
        if (observer)
            observer(observerContext, frame.pixels, frame.width, frame.height, frame.stride, frame.sequence);
    }
    if (link)
        link->publishFrame(frame, placement);
}

std::pair<int, int> OverlayCore::GetCanvasSize()
{
    {
        std::lock_guard<std::mutex> guard(peerSizeLock);
        if (peerWidth > 0 && peerHeight > 0)
            return {peerWidth, peerHeight};
    }
    RECT rect{0, 0, 0, 0};
    const HWND game = scene->gameWindow();
    if (game && GetClientRect(game, &rect) && rect.right > rect.left && rect.bottom > rect.top)
        return {static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
    // No game window yet: a game in full screen covers the desktop.
    if (GetClientRect(GetDesktopWindow(), &rect) && rect.right > rect.left && rect.bottom > rect.top)
        return {static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
    return {0, 0};
}

void OverlayCore::SetConfig(nsOverlaySDK::Data* config)
{
    ticks.poke();
    int64_t rate = 0;
    if (config && config->GetValue(nsOverlaySDK::kDataKeyRate, &rate))
        ticks.setRate(static_cast<int>(std::clamp<int64_t>(rate, 1, 1000)));
}

std::shared_ptr<void> OverlayCore::CreateSource(int type, nsOverlaySDK::Data* data)
{
    ticks.poke();
    return scene->createSource(type, data);
}

void OverlayCore::UpdateSource(std::shared_ptr<void> source, nsOverlaySDK::Data* data)
{
    ticks.poke();
    scene->updateSource(source, data);
}

void OverlayCore::EnableSource(std::shared_ptr<void> source, bool enabled)
{
    ticks.poke();
    scene->enableSource(source, enabled);
}

void OverlayCore::SetSourceRenderer(std::shared_ptr<void> source, nsOverlaySDK::CustomSourceInterface* renderer)
{
    ticks.poke();
    scene->setRenderer(source, renderer);
}

void OverlayCore::SetSourceHandler(std::shared_ptr<void> source, nsOverlaySDK::SourceHandlerInterface* handler)
{
    scene->setHandler(source, handler);
}

std::shared_ptr<void> OverlayCore::AddSceneItem(int sceneNumber, std::shared_ptr<void> source,
                                                nsOverlaySDK::SceneItemDesc* desc)
{
    ticks.poke();
    return scene->addItem(sceneNumber, source, desc);
}

void OverlayCore::UpdateSceneItem(std::shared_ptr<void> item, nsOverlaySDK::SceneItemDesc* desc)
{
    ticks.poke();
    scene->updateItem(item, desc);
}

void OverlayCore::ShowSceneItem(std::shared_ptr<void> item, bool visible)
{
    ticks.poke();
    scene->showItem(item, visible);
}

void OverlayCore::EnableSceneItem(std::shared_ptr<void> item, const bool& enabled)
{
    ticks.poke();
    scene->enableItem(item, enabled);
}

std::shared_ptr<void> OverlayCore::AddHotKey(int id, int modifiers, int key, std::function<void(bool)> callback,
                                             int flags)
{
    return scene->addHotKey(modifiers, key, std::move(callback));
}

bool OverlayCore::deliverMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    ticks.poke();
    return input.post({message, wParam, lParam});
}

bool OverlayCore::waitInputIdle(int timeoutMs)
{
    return input.waitIdle(timeoutMs);
}

bool OverlayCore::readCanvas(void* buffer, uint32_t stride, int width, int height)
{
    if (!buffer || width <= 0 || height <= 0 || static_cast<uint64_t>(width) * 4 > stride)
        return false;
    scene->composeCanvas(static_cast<uint8_t*>(buffer), stride, width, height);
    return true;
}

void OverlayCore::setFrameObserver(OvlCoreFrameObserver function, void* context)
{
    std::lock_guard<std::mutex> guard(observerLock);
    observer = function;
    observerContext = context;
}

// The game's input is handled on the link's thread as it arrives: a hand-over to another
// thread would cost every click one more wake-up. The link's thread is the only one that
// calls these, so the game's messages keep their order.
void OverlayCore::deliverInput(UINT message, WPARAM wParam, LPARAM lParam)
{
    ticks.poke(); // what the player does shows at the full rate
    scene->dispatchInput(message, wParam, lParam);
}

void OverlayCore::deliverHotKeyInput(UINT message, WPARAM wParam, LPARAM lParam)
{
    ticks.poke();
    scene->dispatchInput(message, wParam, lParam, true);
}

void OverlayCore::setPeerClientSize(int width, int height)
{
    std::lock_guard<std::mutex> guard(peerSizeLock);
    peerWidth = width > 0 ? width : 0;
    peerHeight = height > 0 ? height : 0;
}

CoreEndpoint::PeerCheck OverlayCore::checkPeerProcess(DWORD processId)
{
    return scene->checkPeerProcess(processId);
}

uint64_t OverlayCore::peerHandlerEpoch()
{
    return scene->peerHandlerEpoch();
}

} // namespace OvlCore
