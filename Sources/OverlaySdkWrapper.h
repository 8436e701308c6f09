// The plugin's one bridge to the overlay SDK: creates and tears down the SDK object,
// tracks the game process, finds its main window, registers the hot key, and sets up
// the widget source, its scene item and the game-window source.
#pragma once

#include "host/NamedSignals.h"
#include "ovlsdk/OverlaySdk.h"
#include "platform/WinTypes.h"

#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QSize>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace ZynOverlay {

class Dispatcher;
class OverlayRenderObject;

class OverlaySdkWrapper : public QObject, public SingletonT<OverlaySdkWrapper> {
    Q_OBJECT

public:
    OverlaySdkWrapper();
    ~OverlaySdkWrapper() override;

    // The largest visible top-level window of the process (not a tool or child window,
    // not ours), the one higher in the stacking order among equals; null when none.
    static HWND findGameWindow(DWORD processId);

    // Read-only views for diagnostics and tests (UI thread).
    bool isSdkInitialised() const { return castor != nullptr; }
    QPoint itemPosition() const { return position; }
    QSize registeredItemSize() const { return itemSize; }
    bool allWindowsVisible() const { return visible.load(); }
    HWND currentGameWindow() const { return gameWindow; }
    DWORD trackedProcessId() const;

public slots:
    bool initSdk();
    void uninitSdk();
    void setOverlayProcess(DWORD processId, std::shared_ptr<void> processHandle);
    void removeOverlayProcess(DWORD processId);
    // SDK thread (through the dispatcher): a duplicate of the tracked process handle,
    // owned by the caller. False, and `processHandle` untouched, when the id is not the
    // tracked one or the duplication failed.
    bool getOverlayProcessHandle(DWORD openFlags, bool inheritHandle, DWORD processId, HANDLE& processHandle);

    void registerSize(int cX, int cY);
    void registerRender(OverlayRenderObject* renderWidget);
    void registerDispatcher(Dispatcher* dispatcher);
    void setVisibleAllWindows(bool isVisible);
    void updatePosition(int deltaX, int deltaY);
    // Runs on the caller's thread.
    QPoint mapToLocalPoint(QPoint globalPoint);
    void startDragging();
    void stopDragging();

private slots:
    void windowMonitor();
    // A registered render object or dispatcher is being destroyed (an application quits
    // and deletes its windows while a game still has the SDK): the SDK lets go of it
    // first, waiting for a call in progress, so none of its threads reaches freed memory.
    void onRenderObjectDestroying(ZynOverlay::OverlayRenderObject* dying);
    void onDispatcherDestroying(ZynOverlay::Dispatcher* dying);

private:
    void registerHotKey();
    void teardownSdk();
    void setGameWindowSource();
    void attachDispatcher();
    void releaseOutgoingDispatcher(Dispatcher* incoming);
    void placeAtRightEdge();
    void keepItemInsideSurface();
    void dropGameWindowSource();
    bool setSourceData(int key, int type, const std::shared_ptr<nsOverlaySDK::Data>& record);
    bool setSceneItem(int scene, int key, const nsOverlaySDK::SceneItemDesc& desc);
    nsOverlaySDK::SceneItemDesc itemDesc() const;
    std::shared_ptr<nsOverlaySDK::Data> makeConfigRecord(int64_t rate);

    boost::shared_ptr<void> monitorTask;
    OverlayRenderObject* renderObject = nullptr;
    Dispatcher* dispatcher = nullptr;
    // The same dispatcher, tracked so that a destroyed one is never touched.
    QPointer<Dispatcher> liveDispatcher;
    // The dispatcher the SDK holds as the game-window source's handler; it can differ from
    // `dispatcher` after registerDispatcher(nullptr).
    Dispatcher* attachedDispatcher = nullptr;
    std::shared_ptr<nsOverlaySDK::Castor> castor;
    std::map<int, std::shared_ptr<void>> sources;
    std::map<int, std::shared_ptr<void>> sceneItems[1];
    QPoint position{-1, -1};
    QSize itemSize;
    QSize registeredSize;
    bool placedBeforeGameWindow = false;
    // The game surface's size at the last window search: a resize that leaves the item
    // outside moves it back in, at the distance from the right edge it had before.
    QSize lastSurface;
    mutable std::mutex processLock;
    std::shared_ptr<void> processHandle;
    HWND gameWindow = nullptr;
    DWORD processId = 0;
    // Also read by the hot-key callback on the SDK's thread.
    std::atomic<bool> visible{true};
    std::shared_ptr<void> hotKey;
};

} // namespace ZynOverlay
