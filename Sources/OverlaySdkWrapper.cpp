// The overlay SDK bridge: SDK lifetime, game process tracking, game-window search,
// hot key, and the widget and game-window sources.
#include "OverlaySdkWrapper.h"

#include "OverlayRenderObject.h"
#include "OverlaySdkLibrary.h"
#include "PluginLog.h"
#include "UiThread.h"

#include "Dispatcher.h"

#include "host/TaskPool.h"
#include "platform/WinApi.h"

#include <QRect>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <vector>

namespace ZynOverlay {

namespace {

// Keys into `sources` and into each scene's item map: the game-window source sits under 0 and the
// panel's widget source under 5, and every scene item used here lives in scene 0.
constexpr int kGameWindowKey = 0;
constexpr int kWidgetKey = 5;
constexpr int kSceneZero = 0;
constexpr int kHotKeyId = 1;
constexpr int kHotKeyFlags = -1;
constexpr int kSceneItemMode = 2;
// Every config record first writes kDefaultRate with the third argument true, then the chosen rate
// with false: kNormalRate at init and when a drag stops, kDraggingRate while a drag runs.
constexpr int64_t kDefaultRate = 5;
constexpr int64_t kNormalRate = 10;
constexpr int64_t kDraggingRate = 30;
// Period of the windowMonitor task, in milliseconds, as passed to PeriodicRun.
constexpr int kMonitorPeriodMs = 2000;

// The last game window the monitor announced. X11 reuses window ids, so it is
// forgotten whenever the game-window source goes.
HWND lastAnnouncedWindow = nullptr;

// Turns a handle into a number only so it can be logged with %lld.
long long handleValue(const void* handle)
{
    return static_cast<long long>(reinterpret_cast<intptr_t>(handle));
}

// Rounds down to an even number by dropping the lowest bit: 7 gives 6, 6 stays 6, and in two's
// complement -3 gives -4. Positions and sizes handed to the SDK go through it.
int evenDown(int value)
{
    return value - (value & 1);
}

// An empty pointer means the create export could not be resolved. The deleter hands the record
// back through the library's destroy export rather than deleting it here.
std::shared_ptr<nsOverlaySDK::Data> makeRecord()
{
    OverlaySdkLibrary& library = OverlaySdkLibrary::instance();
    nsOverlaySDK::Data* data = library.createData();
    if (!data)
        return {};
    return std::shared_ptr<nsOverlaySDK::Data>(data, [](nsOverlaySDK::Data* record) {
        OverlaySdkLibrary::instance().destroyData(record);
    });
}

// Compiles only because Dispatcher derives from SourceHandlerInterface; the implicit upcast is
// what the SDK is given.
nsOverlaySDK::SourceHandlerInterface* handlerOf(Dispatcher* dispatcher)
{
    return dispatcher;
}

} // namespace

OverlaySdkWrapper::OverlaySdkWrapper() = default;

// Full teardown runs only while the SDK object is live. Afterwards the remaining handles are
// released even if initSdk failed part way.
OverlaySdkWrapper::~OverlaySdkWrapper()
{
    if (castor)
        teardownSdk();
    castor.reset();
    hotKey.reset();
    processHandle.reset();
    monitorTask.reset();
}

// The lock pairs with the writes in setOverlayProcess and removeOverlayProcess.
DWORD OverlaySdkWrapper::trackedProcessId() const
{
    std::lock_guard<std::mutex> guard(processLock);
    return processId;
}

// ---- SDK lifetime ---------------------------------------------------------------------

bool OverlaySdkWrapper::initSdk()
{
    if (!isOnUiThread())
        ZYN_VERIFY_FAILED(L"Init sdk is not running in UI thread");

    // The SDK object is created once. Later calls skip creation but still re-register the hot key
    // and start the monitor if it is missing.
    if (!castor) {
        try {
            ZYN_LOG_EVENT(1, L"ovl_skd_created");  // spelt as the host's log readers expect: keep it
            OverlaySdkLibrary& library = OverlaySdkLibrary::instance();
            nsOverlaySDK::Castor* created = library.createCastor();
            if (!created) {
                // Read at once: modulePath and the filesystem check below may overwrite the last
                // error.
                const DWORD error = GetLastError();
                ZYN_LOG_EVENT(3, L"load_ovl_sdk_failed|err=%d", static_cast<int>(error));
                const std::wstring path = library.modulePath();
                boost::system::error_code ec;
                // Tells a missing module file apart from one that exists but failed to load. The
                // error_code overload keeps a bad path from throwing.
                if (!boost::filesystem::is_regular_file(boost::filesystem::path(path), ec))
                    ZYN_LOG_EVENT(3, L"ovl_module_not_exist|path=%s", path.c_str());
                return false;
            }
            // From here on the castor is released through the SDK's own destroy export whenever
            // the shared pointer lets go of it.
            castor.reset(created, [](nsOverlaySDK::Castor* object) {
                OverlaySdkLibrary::instance().destroyCastor(object);
            });
            castor->Init();
            ZYN_LOG_EVENT(1, L"caster_object_inited");
            // If the config record cannot be created, the SDK simply keeps its own settings.
            if (std::shared_ptr<nsOverlaySDK::Data> config = makeConfigRecord(kNormalRate))
                castor->SetConfig(config.get());
        } catch (...) {
            ZYN_LOG_EVENT(1, L"init_ovl_sdk_exc");
            // Also releases a castor created before the throw, through its deleter, so a later
            // initSdk starts again from scratch.
            castor.reset();
            return false;
        }
    }

    // Runs on every successful call; assigning the new handle releases the previous registration.
    registerHotKey();

    if (!monitorTask) {
        ZynTaskManager::CallbackStruct_t callback;
        callback.callback = [this] { windowMonitor(); };
        callback.taskName = "OverlaySdkWrapper::windowMonitor";
        // Runs on a timer thread. windowMonitor's guard moves the work onto the UI thread, as
        // OnTick's does for prepareData.
        monitorTask = ZynTaskManager::TaskPool::getInstance()->PeriodicRun(callback, kMonitorPeriodMs,
                                                                           ZYN_THREADNAME_TIMER, 0, 2147483647);
    }
    return true;
}

void OverlaySdkWrapper::registerHotKey()
{
    // Only the press toggles visibility; the release is ignored. The new state is the opposite of
    // the last one stored, even if no scene item exists yet.
    hotKey = castor->AddHotKey(kHotKeyId, nsOverlaySDK::kHotKeyModControl, nsOverlaySDK::kHotKeyTab,
                               [this](bool pressed) {
                                   if (pressed)
                                       setVisibleAllWindows(!visible.load());
                               },
                               kHotKeyFlags);
    if (hotKey)
        ZYN_LOG_EVENT(1, L"hot_key_registered");
    else
        ZYN_LOG_EVENT(3, L"hot_key_registered_failed");
}

void OverlaySdkWrapper::uninitSdk()
{
    ZYN_UI_THREAD_GUARD(uninitSdk);
    teardownSdk();
}

// Order matters: the monitor is stopped first so no tick re-creates a source. The handler and
// renderer are then detached while the sources still exist, and scene items are dropped before the
// sources and the castor they belong to.
void OverlaySdkWrapper::teardownSdk()
{
    // The task handle waits for a run in progress, so no tick follows.
    monitorTask.reset();
    if (castor) {
        auto gameSource = sources.find(kGameWindowKey);
        if (gameSource != sources.end())
            castor->SetSourceHandler(gameSource->second, nullptr);
        attachedDispatcher = nullptr;
        auto widgetSource = sources.find(kWidgetKey);
        if (widgetSource != sources.end())
            castor->SetSourceRenderer(widgetSource->second, nullptr);
    }
    for (auto& items : sceneItems)
        items.clear();
    dispatcher = nullptr;
    sources.clear();
    // Cleared so that after a re-init the monitor announces the game window again and builds a
    // fresh source.
    lastAnnouncedWindow = nullptr;
    hotKey.reset();
    // (-1, -1) marks the panel as unplaced, so the next registerSize puts it at the right edge
    // again.
    position = QPoint(-1, -1);
    placedBeforeGameWindow = false;
    lastSurface = QSize();
    castor.reset();
    ZYN_LOG_EVENT(1, L"ovl_sdk_uninited");
}

// ---- game process -----------------------------------------------------------------------

void OverlaySdkWrapper::setOverlayProcess(DWORD processId, std::shared_ptr<void> processHandle)
{
    ZYN_UI_THREAD_GUARD(setOverlayProcess, ZYN_ARG(DWORD, processId), ZYN_ARG(std::shared_ptr<void>, processHandle));
    std::lock_guard<std::mutex> guard(processLock);
    // Same process id and the same handle object: nothing to do.
    if (processId == this->processId && this->processHandle && this->processHandle.get() == processHandle.get())
        return;
    const long long given = handleValue(processHandle.get());
    ZYN_LOG_EVENT(1, L"ovl_updating_proc|pid=%ld, h=%lld", static_cast<long>(processId), given);
    this->processId = processId;
    // Forgotten so that the monitor searches the new process's windows.
    gameWindow = nullptr;
    // The wrapper keeps its own duplicate, closed when the last reference goes. If duplication
    // fails, the handle stays empty and getOverlayProcessHandle refuses until the next update.
    HANDLE copy = nullptr;
    std::shared_ptr<void> tracked;
    if (DuplicateHandle(GetCurrentProcess(), processHandle.get(), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) &&
        copy)
        tracked.reset(copy, [](void* handle) { CloseHandle(handle); });
    this->processHandle = std::move(tracked);
    ZYN_LOG_EVENT(1, L"ovl_updated_proc|pid=%ld, h=%lld", static_cast<long>(processId), given);
}

void OverlaySdkWrapper::removeOverlayProcess(DWORD processId)
{
    ZYN_UI_THREAD_GUARD(removeOverlayProcess, ZYN_ARG(DWORD, processId));
    {
        std::lock_guard<std::mutex> guard(processLock);
        // A removal for a process that is no longer tracked is ignored.
        if (processId != this->processId)
            return;
        ZYN_LOG_EVENT(1, L"proc_exiting");
        this->processId = 0;
        gameWindow = nullptr;
        processHandle.reset();
        ZYN_LOG_EVENT(1, L"remvoing_source");  // spelt as the host's log readers expect: keep it
    }
    // Outside the lock: detaching waits for a handler call in progress, and that call
    // may be asking getOverlayProcessHandle for the lock.
    dropGameWindowSource();
    ZYN_LOG_EVENT(1, L"process_exited|pid=%ld", static_cast<long>(processId));
}

bool OverlaySdkWrapper::getOverlayProcessHandle(DWORD openFlags, bool inheritHandle, DWORD processId,
                                                HANDLE& processHandle)
{
    ZYN_LOG_EVENT(1, L"get_ovl_proc_handle|pid=%ld", static_cast<long>(processId));
    std::lock_guard<std::mutex> guard(processLock);
    // Refuses when the caller asks about another process or no duplicate is held.
    if (processId != this->processId || !this->processHandle) {
        ZYN_LOG_EVENT(3, L"ovl_proc_not_match|pid=%ld, opid=%ld", static_cast<long>(processId),
                      static_cast<long>(this->processId));
        return false;
    }
    ZYN_LOG_EVENT(1, L"duplicating_ovl_proc_handle|pid=%ld, h=%lld", static_cast<long>(processId),
                  handleValue(this->processHandle.get()));
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), this->processHandle.get(), GetCurrentProcess(), &copy, 0,
                         inheritHandle ? TRUE : FALSE, DUPLICATE_SAME_ACCESS)) {
        ZYN_LOG_EVENT(3, L"dup_failed|err=%d", static_cast<int>(GetLastError()));
        return false;
    }
    // The caller gets its own duplicate, inheritable if asked, and owns it; the wrapper's copy
    // stays open.
    processHandle = copy;
    return true;
}

// ---- game window search -------------------------------------------------------------------

HWND OverlaySdkWrapper::findGameWindow(DWORD processId)
{
    // Walks top-level windows in z-order and keeps visible, non-tool, non-child windows of the
    // given process that have a non-empty rectangle. The largest wins: 1920x1080 (area 2073600)
    // beats 800x600 (480000). stable_sort keeps z-order among equal areas, so the topmost of them
    // is picked. With processId 0 nothing matches, since owner 0 is skipped.
    struct Candidate {
        HWND window;
        int64_t area;
    };
    std::vector<Candidate> kept;
    const DWORD ownId = GetCurrentProcessId();
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
        if (!IsWindowVisible(window))
            continue;
        if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
            continue;
        if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)
            continue;
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == 0 || owner == ownId || owner != processId)
            continue;
        RECT rect{0, 0, 0, 0};
        if (!GetWindowRect(window, &rect) || rect.right <= rect.left || rect.bottom <= rect.top)
            continue;
        // 64 bits: a huge window must not wrap into a small or negative area.
        const int64_t area = (static_cast<int64_t>(rect.right) - rect.left) * (static_cast<int64_t>(rect.bottom) - rect.top);
        kept.push_back({window, area});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Candidate& a, const Candidate& b) { return a.area > b.area; });
    return kept.empty() ? nullptr : kept.front().window;
}

void OverlaySdkWrapper::windowMonitor()
{
    ZYN_UI_THREAD_GUARD(windowMonitor);
    if (!castor)
        return;
    HWND found = findGameWindow(processId);
    // No window found: the previous gameWindow and its source stay as they were.
    if (!found)
        return;
    gameWindow = found;
    // A new window rebuilds the game-window source; the same window only re-checks the surface
    // size.
    if (found != lastAnnouncedWindow) {
        ZYN_LOG_EVENT(1, L"found_win_handle|pid=%x, h=%x", static_cast<unsigned>(processId),
                      static_cast<unsigned>(xidFromHwnd(found)));
        setGameWindowSource();
        lastAnnouncedWindow = found;
    }
    keepItemInsideSurface();
}

void OverlaySdkWrapper::keepItemInsideSurface()
{
    // Needs a game-window source, a widget scene item and a placed panel.
    if (sources.find(kGameWindowKey) == sources.end() ||
        sceneItems[kSceneZero].find(kWidgetKey) == sceneItems[kSceneZero].end() || position == QPoint(-1, -1))
        return;
    const std::pair<int, int> canvas = castor->GetCanvasSize();
    const QSize surface(canvas.first, canvas.second);
    if (surface.isEmpty() || surface == lastSurface)
        return;
    const QSize before = lastSurface;
    lastSurface = surface;
    const QRect item(position, itemSize);
    // The first canvas seen is only recorded as the baseline; a panel that still fits is left
    // alone.
    if (before.isEmpty() || QRect(QPoint(0, 0), surface).contains(item))
        return;
    // The game window shrank past the panel: without this it stays out of sight for as long
    // as the game runs. It keeps its distance from the right edge (and its height where
    // that still fits), so a panel at the edge stays at the edge.
    const int rightDistance = before.width() - (item.x() + item.width());
    int x = item.x();
    if (x < 0 || item.right() >= surface.width())
        x = evenDown(std::max(0, std::min(surface.width() - item.width() - rightDistance, surface.width() - item.width())));
    int y = item.y();
    if (y < 0 || item.bottom() >= surface.height())
        y = evenDown(std::max(0, std::min(y, surface.height() - item.height())));
    position = QPoint(x, y);
    setSceneItem(kSceneZero, kWidgetKey, itemDesc());
}

// ---- sources and scene items ------------------------------------------------------------------

std::shared_ptr<nsOverlaySDK::Data> OverlaySdkWrapper::makeConfigRecord(int64_t rate)
{
    std::shared_ptr<nsOverlaySDK::Data> record = makeRecord();
    if (!record)
        return record;
    record->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, 0, true);
    record->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, 0, true);
    record->SetValue(nsOverlaySDK::kDataKeyRate, kDefaultRate, true);
    record->SetValue(nsOverlaySDK::kDataKeyRate, rate, false);
    return record;
}

// Creates the source on the first call for a key; later calls update it, and `type` is then
// unused. It returns false only when creation fails. The castor must be live, which every caller
// checks first.
bool OverlaySdkWrapper::setSourceData(int key, int type, const std::shared_ptr<nsOverlaySDK::Data>& record)
{
    auto found = sources.find(key);
    if (found == sources.end()) {
        std::shared_ptr<void> source = castor->CreateSource(type, record.get());
        if (!source)
            return false;
        sources.emplace(key, std::move(source));
        return true;
    }
    castor->UpdateSource(found->second, record.get());
    return true;
}

bool OverlaySdkWrapper::setSceneItem(int scene, int key, const nsOverlaySDK::SceneItemDesc& desc)
{
    auto source = sources.find(key);
    if (source == sources.end() || !castor)
        return false;
    nsOverlaySDK::SceneItemDesc copy = desc;
    auto& items = sceneItems[scene];
    auto item = items.find(key);
    // Same create-or-update pattern as setSourceData, keyed per scene. The SDK receives the
    // address of a local copy of the description.
    if (item == items.end()) {
        std::shared_ptr<void> added = castor->AddSceneItem(scene, source->second, &copy);
        if (!added)
            return false;
        items.emplace(key, std::move(added));
        return true;
    }
    castor->UpdateSceneItem(item->second, &copy);
    return true;
}

nsOverlaySDK::SceneItemDesc OverlaySdkWrapper::itemDesc() const
{
    return nsOverlaySDK::SceneItemDesc{position.x(), position.y(), itemSize.width(), itemSize.height(),
                                       kSceneItemMode, 0};
}

void OverlaySdkWrapper::registerSize(int cX, int cY)
{
    ZYN_UI_THREAD_GUARD(registerSize, ZYN_ARG(int, cX), ZYN_ARG(int, cY));
    // The size is meaningful only once the SDK is up. registerRender depends on the widget source
    // created here, so this must come first.
    if (!castor)
        return;
    registeredSize = QSize(cX, cY);
    if (position == QPoint(-1, -1)) {
        // Example: canvas 1920x1080 and size 301x401 give position (1619, 339); itemSize becomes
        // 300x400.
        placeAtRightEdge();
        // Before the game's window is known the surface is only the desktop's size.
        placedBeforeGameWindow = sources.find(kGameWindowKey) == sources.end();
    }
    itemSize = QSize(evenDown(cX), evenDown(cY));
    std::shared_ptr<nsOverlaySDK::Data> record = makeRecord();
    if (!record)
        return;
    record->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, 0, true);
    record->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, 0, true);
    record->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, static_cast<int64_t>(itemSize.width()), false);
    record->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, static_cast<int64_t>(itemSize.height()), false);
    if (!setSourceData(kWidgetKey, nsOverlaySDK::kSourceTypeWidget, record))
        return;
    setSceneItem(kSceneZero, kWidgetKey, itemDesc());
    auto item = sceneItems[kSceneZero].find(kWidgetKey);
    if (item != sceneItems[kSceneZero].end())
        castor->EnableSceneItem(item->second, true);
    ZYN_LOG_EVENT(1, L"ovl_register_widget|x=%d, y=%d", cX, cY);
}

void OverlaySdkWrapper::registerRender(OverlayRenderObject* renderWidget)
{
    ZYN_UI_THREAD_GUARD(registerRender, ZYN_ARG(OverlayRenderObject*, renderWidget));
    auto source = sources.find(kWidgetKey);
    if (!castor || source == sources.end() || !renderWidget)
        return;
    // Direct, so the renderer is unhooked inside the render object's destructor, before its memory
    // goes. Unique, so registering the same object twice does not connect twice.
    connect(renderWidget, &OverlayRenderObject::destroying, this, &OverlaySdkWrapper::onRenderObjectDestroying,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    castor->SetSourceRenderer(source->second, static_cast<nsOverlaySDK::CustomSourceInterface*>(renderWidget));
    renderObject = renderWidget;
    ZYN_LOG_EVENT(1, L"ovl_register_render_widget");
}

void OverlaySdkWrapper::registerDispatcher(Dispatcher* dispatcher)
{
    ZYN_UI_THREAD_GUARD(registerDispatcher, ZYN_ARG(Dispatcher*, dispatcher));
    // Released before the new one is stored, so the outgoing dispatcher is found in
    // liveDispatcher.
    releaseOutgoingDispatcher(dispatcher);
    this->dispatcher = dispatcher;
    // Without a game-window source this does nothing yet; setGameWindowSource attaches the
    // dispatcher once the source exists.
    attachDispatcher();
}

void OverlaySdkWrapper::releaseOutgoingDispatcher(Dispatcher* incoming)
{
    // A window switch happens inside a press: the release that follows reaches the new
    // window, so the outgoing dispatcher would keep its capture and drop the first press
    // after it comes back. Tell it the pointer has left, once its current message is done.
    Dispatcher* outgoing = liveDispatcher.data();
    liveDispatcher = incoming;
    if (!outgoing || outgoing == incoming)
        return;
    // Queued with the outgoing dispatcher as context: the synthetic leave runs after the current
    // message, and Qt drops it if that object is destroyed first.
    QMetaObject::invokeMethod(
        outgoing, [outgoing] { outgoing->OnEvent(nullptr, WM_MOUSELEAVE, 0, 0); }, Qt::QueuedConnection);
}

void OverlaySdkWrapper::attachDispatcher()
{
    auto source = sources.find(kGameWindowKey);
    if (!castor || !dispatcher || source == sources.end())
        return;
    // Direct and unique for the same reasons as the render object's connection: the handler is
    // detached inside the dispatcher's destructor.
    connect(dispatcher, &Dispatcher::destroying, this, &OverlaySdkWrapper::onDispatcherDestroying,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    castor->SetSourceHandler(source->second, handlerOf(dispatcher));
    attachedDispatcher = dispatcher;
    ZYN_LOG_EVENT(1, L"set_ovl_dispatch_done");
}

void OverlaySdkWrapper::onRenderObjectDestroying(OverlayRenderObject* dying)
{
    // Only the last registered render object can be the widget source's renderer.
    if (dying != renderObject)
        return;
    renderObject = nullptr;
    auto source = sources.find(kWidgetKey);
    if (castor && source != sources.end())
        castor->SetSourceRenderer(source->second, nullptr);
}

void OverlaySdkWrapper::onDispatcherDestroying(Dispatcher* dying)
{
    // Cleared even if it was never attached, so a later attachDispatcher cannot hand the SDK a
    // destroyed object.
    if (dying == dispatcher)
        dispatcher = nullptr;
    if (dying != attachedDispatcher)
        return;
    attachedDispatcher = nullptr;
    auto source = sources.find(kGameWindowKey);
    if (castor && source != sources.end())
        castor->SetSourceHandler(source->second, nullptr);
}

void OverlaySdkWrapper::dropGameWindowSource()
{
    auto source = sources.find(kGameWindowKey);
    if (source != sources.end()) {
        // The handler is detached before the source is erased, so the SDK stops calling into the
        // dispatcher first.
        if (castor)
            castor->SetSourceHandler(source->second, nullptr);
        sources.erase(source);
    }
    attachedDispatcher = nullptr;
    lastAnnouncedWindow = nullptr;
}

void OverlaySdkWrapper::setGameWindowSource()
{
    // The old source is dropped outright rather than updated, so setSourceData below creates a
    // fresh one for the new window.
    auto old = sources.find(kGameWindowKey);
    if (old != sources.end()) {
        castor->SetSourceHandler(old->second, nullptr);
        sources.erase(old);
    }
    attachedDispatcher = nullptr;
    std::shared_ptr<nsOverlaySDK::Data> record = makeRecord();
    if (!record)
        return;
    record->SetValue(nsOverlaySDK::kDataKeyGameWindow, 0, true);
    record->SetValue(nsOverlaySDK::kDataKeyGameWindow,
                     static_cast<int64_t>(reinterpret_cast<intptr_t>(gameWindow)), false);
    if (!setSourceData(kGameWindowKey, nsOverlaySDK::kSourceTypeGameWindow, record))
        return;
    // Present here, because setSourceData has just succeeded.
    castor->EnableSource(sources[kGameWindowKey], true);
    ZYN_LOG_EVENT(1, L"set_source_done");
    attachDispatcher();
    // Only a panel placed by registerSize before any game window existed is re-placed, now against
    // the game window's canvas. updatePosition clears the flag, so a panel that was moved is never
    // re-placed.
    if (placedBeforeGameWindow) {
        // The overlay started before the game window was found: a windowed game smaller
        // than the desktop would otherwise carry the panel outside its window.
        placedBeforeGameWindow = false;
        placeAtRightEdge();
        setSceneItem(kSceneZero, kWidgetKey, itemDesc());
    }
}

void OverlaySdkWrapper::placeAtRightEdge()
{
    const std::pair<int, int> surface = castor->GetCanvasSize();
    // Right edge, centred vertically, from the size as registered (not yet made even).
    position = QPoint(surface.first - registeredSize.width(), (surface.second - registeredSize.height()) / 2);
    // Becomes keepItemInsideSurface's baseline, so this canvas alone does not trigger a move.
    lastSurface = QSize(surface.first, surface.second);
}

// ---- visibility, position, dragging --------------------------------------------------------------

void OverlaySdkWrapper::setVisibleAllWindows(bool isVisible)
{
    ZYN_UI_THREAD_GUARD(setVisibleAllWindows, ZYN_ARG(bool, isVisible));
    // Stored even without an SDK object, so the hot key toggles from the last requested state.
    visible.store(isVisible);
    if (!castor)
        return;
    for (auto& item : sceneItems[kSceneZero])
        castor->ShowSceneItem(item.second, isVisible);
}

void OverlaySdkWrapper::updatePosition(int deltaX, int deltaY)
{
    ZYN_UI_THREAD_GUARD(updatePosition, ZYN_ARG(int, deltaX), ZYN_ARG(int, deltaY));
    placedBeforeGameWindow = false;  // a panel someone moved stays where it was put
    // Example: (1619, 339) moved by (10, 5) gives evenDown(1629), evenDown(344) = (1628, 344).
    position = QPoint(evenDown(position.x() + deltaX), evenDown(position.y() + deltaY));
    setSceneItem(kSceneZero, kWidgetKey, itemDesc());
}

QPoint OverlaySdkWrapper::mapToLocalPoint(QPoint globalPoint)
{
    // Example: with the panel at (980, 390), global (1000, 400) maps to (20, 10).
    return QPoint(globalPoint.x() - position.x(), globalPoint.y() - position.y());
}

void OverlaySdkWrapper::startDragging()
{
    ZYN_UI_THREAD_GUARD(startDragging);
    if (!castor)
        return;
    // Switches to the dragging rate for as long as the drag runs; stopDragging restores
    // kNormalRate.
    if (std::shared_ptr<nsOverlaySDK::Data> config = makeConfigRecord(kDraggingRate))
        castor->SetConfig(config.get());
}

void OverlaySdkWrapper::stopDragging()
{
    ZYN_UI_THREAD_GUARD(stopDragging);
    if (!castor)
        return;
    if (std::shared_ptr<nsOverlaySDK::Data> config = makeConfigRecord(kNormalRate))
        castor->SetConfig(config.get());
}

} // namespace ZynOverlay
