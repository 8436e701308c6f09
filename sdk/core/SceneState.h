// The SDK object's sources, scene items and hot keys, their frame buffers, and the
// locking that keeps the plugin's callbacks safe: once SetSourceRenderer or
// SetSourceHandler with null (or the release of a handle) has returned, the old
// callback is never called again.
#pragma once

#include "GameLink.h"
#include "HotKeyMatcher.h"
#include "ovlsdk/OverlaySdk.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace OvlCore {

class SceneState : public std::enable_shared_from_this<SceneState> {
public:
    using FrameListener = std::function<void(const FrameView&, const FramePlacement&)>;
    using PlacementListener = std::function<void(const FramePlacement&)>;
    using GameWindowListener = std::function<void(HWND)>;

    // Largest widget side accepted; larger sizes make a source that never renders.
    static constexpr int64_t kMaxSide = 4096;

    static std::shared_ptr<SceneState> create();

    // ---- Castor operations (any thread; the plugin calls them on its UI thread) ----
    std::shared_ptr<void> createSource(int type, const nsOverlaySDK::Data* data);
    void updateSource(const std::shared_ptr<void>& source, const nsOverlaySDK::Data* data);
    void enableSource(const std::shared_ptr<void>& source, bool enabled);
    void setRenderer(const std::shared_ptr<void>& source, nsOverlaySDK::CustomSourceInterface* renderer);
    void setHandler(const std::shared_ptr<void>& source, nsOverlaySDK::SourceHandlerInterface* handler);
    std::shared_ptr<void> addItem(int scene, const std::shared_ptr<void>& source,
                                  const nsOverlaySDK::SceneItemDesc* desc);
    void updateItem(const std::shared_ptr<void>& item, const nsOverlaySDK::SceneItemDesc* desc);
    void showItem(const std::shared_ptr<void>& item, bool shown);
    void enableItem(const std::shared_ptr<void>& item, bool enabled);
    std::shared_ptr<void> addHotKey(int modifiers, int key, std::function<void(bool)> callback);

    // ---- the core's threads ----
    // Tick thread: for each enabled widget source with a renderer and a shown, enabled
    // item, OnTick then OnUpdate into the source's buffer; each new frame goes to
    // `onFrame` once per item that shows it. True when a frame's pixels differ from the
    // source's frame before.
    bool renderFrames(const FrameListener& onFrame);
    // Input (the link's thread, or the in-process input thread; one at a time): hot keys
    // first, then the game-window handlers.
    void dispatchInput(UINT message, WPARAM wParam, LPARAM lParam, bool hotKeyOnly = false);
    // Asks the game-window handler whether the process is the tracked game.
    CoreEndpoint::PeerCheck checkPeerProcess(DWORD processId);
    uint64_t peerHandlerEpoch() const;

    HWND gameWindow() const;
    // Newest frames of the items of scene 0 that show over a transparent canvas.
    void composeCanvas(uint8_t* buffer, uint32_t stride, int width, int height) const;

    void setListeners(PlacementListener placement, GameWindowListener gameWindow);
    // Drops the listeners; waits for a listener call in progress.
    void clearListeners();

    // Widget sources with a renderer and game-window sources with a handler: what the
    // SDK's threads may still call.
    void attachedCallbacks(int& renderers, int& handlers) const;

private:
    enum class Kind { Source, Item, HotKey };
    struct Token {
        Kind kind;
        uint32_t id;
        std::weak_ptr<SceneState> owner;
    };
    struct Source {
        int type = 0;
        bool enabled = true;
        int64_t width = 0;
        int64_t height = 0;
        HWND window = nullptr;
        nsOverlaySDK::CustomSourceInterface* renderer = nullptr;
        nsOverlaySDK::SourceHandlerInterface* handler = nullptr;
        std::vector<uint8_t> back;
        std::vector<uint8_t> front;
        bool hasFrame = false;
        uint64_t sequence = 0;
        uint64_t generation = 0;  // bumped when the buffers are replaced
    };
    struct Item {
        int scene = 0;
        uint32_t sourceId = 0;
        nsOverlaySDK::SceneItemDesc desc{};
        bool shown = true;
        bool enabled = false;
    };
    struct HotKey {
        int modifiers = 0;
        int key = 0;
        std::function<void(bool)> callback;
    };

    SceneState() = default;
    std::shared_ptr<void> makeHandle(Kind kind, uint32_t id);
    // The id behind a handle of the given kind, 0 when it is not one of ours.
    uint32_t idOf(Kind kind, const std::shared_ptr<void>& handle) const;
    void release(Token* token);
    void applySize(Source& source, const nsOverlaySDK::Data* data);
    bool renderable(uint32_t sourceId, const Source& source) const;
    FramePlacement placementOf(uint32_t itemId, const Item& item) const;
    // Whether the item shows its source: shown and enabled, of an enabled source that
    // (a widget source) has a renderer.
    bool itemVisible(const Item& item) const;
    // The placements of the source's items, to tell after its visibility changed.
    std::vector<FramePlacement> placementsOfSource(uint32_t sourceId) const;
    void rebuildChords();
    HWND gameWindowLocked() const;
    void notifyPlacement(const FramePlacement& placement);
    void notifyGameWindow(HWND window);

    // Lock order: rendererLock, then handlerLock, then publishLock, then stateLock. The
    // recursive locks are held while the plugin is called, so a callback may call back in.
    // publishLock orders what the link is told: a frame with its placement (tick thread)
    // against the changes that show or hide items.
    mutable std::recursive_mutex rendererLock;
    mutable std::recursive_mutex handlerLock;
    std::recursive_mutex publishLock;
    mutable std::mutex stateLock;
    std::mutex listenerLock;

    uint32_t nextId = 1;
    uint64_t handlerEpoch = 1; // bumped whenever a game-window source or handler changes
    std::map<const void*, std::pair<Kind, uint32_t>> tokens;
    std::map<uint32_t, std::unique_ptr<Source>> sources;
    std::map<uint32_t, Item> items;
    std::map<uint32_t, HotKey> hotKeys;
    HotKeyMatcher matcher;
    PlacementListener placementListener;
    GameWindowListener gameWindowListener;

    // Scratch space of the tick thread and of input (under handlerLock), kept to avoid
    // allocating per frame.
    std::vector<uint32_t> renderJobs;
    std::vector<FramePlacement> framePlacements;
    std::vector<uint32_t> handlerJobs;
    std::vector<HotKeyMatcher::Hit> hits;
};

} // namespace OvlCore
