// Routing of the game's window messages to companions, and the SDK's process requests.
#include "Dispatcher.h"

#include "HostServices.h"
#include "OverlaySdkWrapper.h"
#include "PluginLog.h"
#include "UiThread.h"

#include <QMetaMethod>
#include <QVarLengthArray>

namespace ZynOverlay {

namespace {

bool isButtonDown(UINT msg)
{
    return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
}

bool isButtonUp(UINT msg)
{
    return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
}

InteractiveMouseEvent makeRecord(InteractiveMouseEventType type, const QPoint& localPos, const QPoint& globalPos,
                                  int32_t wheelDelta = 0)
{
    InteractiveMouseEvent event;
    event.type = type;
    event.localPos = localPos;
    event.globalPos = globalPos;
    event.wheelDelta = wheelDelta;
    return event;
}

} // namespace

Dispatcher::Dispatcher(QObject* parent) : QObject(parent)
{
}

Dispatcher::~Dispatcher()
{
    // Before anything is released: the SDK's input thread may be inside OnEvent.
    emit destroying(this);
    ZYN_LOG_EVENT(1, L"dispatcher_destroyed");
}

bool Dispatcher::isRegistered(BaseInteractiveWidget* widget, InteractiveLayer layer) const
{
    return layer <= TopLayer && layerWidgets[layer].count(widget) != 0;
}

bool Dispatcher::isRegisteredAnywhere(BaseInteractiveWidget* widget) const
{
    return layerWidgets[TopLayer].count(widget) != 0 || layerWidgets[BottomLayer].count(widget) != 0;
}

void Dispatcher::registerWidget(BaseInteractiveWidget* widget, InteractiveLayer layer)
{
    ZYN_UI_THREAD_GUARD(registerWidget, ZYN_ARG(BaseInteractiveWidget *, widget), ZYN_ARG(InteractiveLayer, layer));
    if (static_cast<uint32_t>(layer) > TopLayer || !widget)
        return;
    if (watchedWidgets.emplace(static_cast<QObject*>(widget), widget).second)
        connect(widget, &QObject::destroyed, this, &Dispatcher::onWidgetDestroyed);
    layerWidgets[layer][widget] = widget->targetRectInWindow();
}

void Dispatcher::unregisterWidget(BaseInteractiveWidget* widget)
{
    ZYN_UI_THREAD_GUARD(unregisterWidget, ZYN_ARG(BaseInteractiveWidget *, widget));
    if (!isRegisteredAnywhere(widget))
        return;
    layerWidgets[TopLayer].erase(widget);
    layerWidgets[BottomLayer].erase(widget);
    watchedWidgets.erase(static_cast<QObject*>(widget));
    disconnect(widget, &QObject::destroyed, this, &Dispatcher::onWidgetDestroyed);
    // A widget that is gone from routing must not get the rest of a gesture.
    if (capturedWidget == widget)
        capturedWidget = nullptr;
    if (focusedWidget == widget) {
        // Cleared before the call, so a handler that reacts to the loss sees it done.
        focusedWidget = nullptr;
        widget->handleFocusChange(false);
    }
}

void Dispatcher::refreshWidgetPosition()
{
    ZYN_UI_THREAD_GUARD(refreshWidgetPosition);
    for (auto& layer : layerWidgets) {
        for (auto& entry : layer)
            entry.second = entry.first->targetRectInWindow();
    }
}

void Dispatcher::setFocus(BaseInteractiveWidget* focusedWidget)
{
    ZYN_UI_THREAD_GUARD(setFocus, ZYN_ARG(BaseInteractiveWidget *, focusedWidget));
    if (focusedWidget && isRegisteredAnywhere(focusedWidget))
        changeFocus(focusedWidget);
}

void Dispatcher::onWidgetDestroyed(QObject* object)
{
    // The companion is mid-destruction: drop every reference without calling into it.
    const auto watched = watchedWidgets.find(object);
    if (watched == watchedWidgets.end())
        return;
    BaseInteractiveWidget* widget = watched->second;
    watchedWidgets.erase(watched);
    layerWidgets[TopLayer].erase(widget);
    layerWidgets[BottomLayer].erase(widget);
    if (capturedWidget == widget)
        capturedWidget = nullptr;
    if (focusedWidget == widget)
        focusedWidget = nullptr;
}

void Dispatcher::changeFocus(BaseInteractiveWidget* widget)
{
    if (widget == focusedWidget)
        return;
    BaseInteractiveWidget* previous = focusedWidget;
    focusedWidget = nullptr;
    if (previous)
        previous->handleFocusChange(false);
    // The loser's handler may have changed the page: a widget unregistered meanwhile gets
    // no focus, and a focus set meanwhile stands.
    if (!widget || focusedWidget || !isRegisteredAnywhere(widget))
        return;
    focusedWidget = widget;
    widget->handleFocusChange(true);
}

void Dispatcher::OnEvent(std::shared_ptr<void> sceneitem, UINT uMsg, DWORD wParam, LPARAM lParam)
{
    if (!isOnUiThread()) {
        // The guard, with the slot looked up once: every mouse move comes this way, and
        // finding the method by its signature on each call costs as much as the queued
        // call itself.
        registerPluginMetaTypes();
        moveToUiThreadIfOwned(this);
        static const QMetaMethod queuedOnEvent =
            staticMetaObject.method(staticMetaObject.indexOfMethod("OnEvent(std::shared_ptr<void>,UINT,DWORD,LPARAM)"));
        if (!queuedOnEvent.invoke(this, Qt::QueuedConnection, ZYN_ARG(std::shared_ptr<void>, sceneitem),
                                  ZYN_ARG(UINT, uMsg), ZYN_ARG(DWORD, wParam), ZYN_ARG(LPARAM, lParam)))
            ZYN_VERIFY_FAILED(L"Failed to invoke UI Method");
        return;
    }
    if ((uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST) || uMsg == WM_MOUSELEAVE) {
        routeMouseMessage(uMsg, wParam, lParam);
    } else if (uMsg >= WM_KEYFIRST && uMsg <= WM_KEYLAST && focusedWidget) {
        InteractiveKeyEvent event;
        event.message = uMsg;
        event.wParam = wParam;
        focusedWidget->handleKeyEvent(event);
    }
}

void Dispatcher::routeMouseMessage(UINT uMsg, DWORD wParam, LPARAM lParam)
{
    // Without a mapper there are no window coordinates to hit-test against.
    if (!pointMapper)
        return;
    const QPoint globalPos(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    const QPoint localPos = pointMapper(globalPos);

    if (BaseInteractiveWidget* captured = capturedWidget) {
        if (isButtonUp(uMsg) || uMsg == WM_MOUSELEAVE) {
            const InteractiveMouseEvent event = isButtonUp(uMsg) ? makeRecord(Release, localPos, globalPos)
                                                                 : makeRecord(Leave, QPoint(), QPoint());
            captured->handleMouseEvent(event);
            capturedWidget = nullptr;
            if (isRegisteredAnywhere(captured))
                changeFocus(captured);
        } else if (uMsg == WM_MOUSEMOVE) {
            captured->handleMouseEvent(makeRecord(Move, localPos, globalPos));
        }
        return;
    }

    if (BaseInteractiveWidget* focused = focusedWidget) {
        if (uMsg == WM_MOUSEWHEEL) {
            if (focused->handleMouseEvent(makeRecord(Wheel, QPoint(), QPoint(), GET_WHEEL_DELTA_WPARAM(wParam))))
                return;
        } else if (uMsg == WM_MOUSEMOVE) {
            if (focused->handleMouseEvent(makeRecord(Move, localPos, globalPos)))
                return;
        } else if (uMsg == WM_MOUSELEAVE) {
            changeFocus(nullptr);
        }
    }

    InteractiveMouseEvent event;
    if (isButtonDown(uMsg))
        event = makeRecord(Press, localPos, globalPos);
    else if (isButtonUp(uMsg))
        event = makeRecord(Release, localPos, globalPos);
    else if (uMsg == WM_MOUSEMOVE)
        event = makeRecord(Move, localPos, globalPos);
    else if (uMsg == WM_MOUSELEAVE)
        event = makeRecord(Leave, QPoint(), QPoint());
    else if (uMsg == WM_MOUSEWHEEL)
        event = makeRecord(Wheel, QPoint(), QPoint(), GET_WHEEL_DELTA_WPARAM(wParam));
    else
        return;  // double-clicks and X buttons
    offerToWidgetsUnderPointer(event, localPos);
}

void Dispatcher::offerToWidgetsUnderPointer(const InteractiveMouseEvent& event, const QPoint& localPos)
{
    // Handlers may register or unregister widgets (a click that changes the page), so the
    // candidates are collected first and each is checked again before it is offered.
    struct Candidate {
        BaseInteractiveWidget* widget;
        InteractiveLayer layer;
    };
    QVarLengthArray<Candidate, 16> candidates;
    for (const InteractiveLayer layer : {TopLayer, BottomLayer}) {
        for (const auto& entry : layerWidgets[layer]) {
            if (entry.second.contains(localPos, false))
                candidates.append({entry.first, layer});
        }
    }

    for (const Candidate& candidate : candidates) {
        // Checked against the live map: a widget made at a freed widget's address must
        // still lie under the pointer to be offered the record.
        const auto& layer = layerWidgets[candidate.layer];
        const auto live = layer.find(candidate.widget);
        if (live == layer.end() || !live->second.contains(localPos, false))
            continue;
        if (!candidate.widget->handleMouseEvent(event))
            continue;
        const bool stillRegistered = isRegisteredAnywhere(candidate.widget);
        if (event.type == Press) {
            if (stillRegistered) {
                capturedWidget = candidate.widget;
                changeFocus(candidate.widget);
            }
        } else if (event.type == Release) {
            if (stillRegistered)
                changeFocus(candidate.widget);
            capturedWidget = nullptr;
        }
        return;
    }
}

// Process requests: SDK threads, no routing state.

HANDLE Dispatcher::OpenProcess(DWORD dwDesiredAccess, DWORD dwProcessId)
{
    HANDLE handle = nullptr;
    // On the SDK's thread: a copy taken under the singleton's lock, and no wrapper made
    // here when the plugin has already released it.
    const boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::peekInstance();
    if (!wrapper || !wrapper->getOverlayProcessHandle(dwDesiredAccess, false, dwProcessId, handle))
        ZYN_LOG_EVENT(3, L"get_proc_handle|pid=%ld", static_cast<long>(dwProcessId));
    return handle;
}

bool Dispatcher::CreateProcess(const wchar_t* application, const wchar_t* commandline, DWORD createflags,
                               LPPROCESS_INFORMATION pi)
{
    const std::wstring app = application ? application : L"";
    const std::wstring parameters = commandLineParameters(app, commandline ? commandline : L"");
    ZYN_LOG_EVENT(1, L"create_proc|app=%s, param=%s", app.c_str(), parameters.c_str());
    const std::wstring folder = applicationFolder(app);
    const std::shared_ptr<IProcessHelper> helper = getHostService<IProcessHelper>(ServiceKeys::ProcessHelper);
    if (!helper)
        return false;
    return helper->createProcess(app.c_str(), parameters.c_str(), folder.c_str(), createflags, pi, true);
}

std::wstring commandLineParameters(const std::wstring& application, const std::wstring& commandline)
{
    // The whole path is searched for: a match on any one of its characters would cut a
    // command line that does not start with the path at the wrong place.
    const size_t start = application.empty() ? std::wstring::npos : commandline.find(application);
    if (start == std::wstring::npos)
        return commandline;
    const size_t blank = commandline.find(L' ', start + application.size());
    if (blank == std::wstring::npos)
        return std::wstring();
    return commandline.substr(blank);
}

std::wstring applicationFolder(const std::wstring& application)
{
    // Both separators count: the host hands over Windows paths, our platform POSIX ones.
    const size_t last = application.find_last_of(L"\\/");
    if (last == std::wstring::npos)
        return std::wstring();
    size_t end = last;
    while (end > 0 && (application[end - 1] == L'\\' || application[end - 1] == L'/'))
        --end;
    if (end == 0)
        return application.substr(0, 1);  // the root folder
    std::wstring folder = application.substr(0, end);
    if (folder.size() == 2 && folder[1] == L':')
        folder += application[last];  // "C:\g.exe" lives in "C:\", not in "C:"
    return folder;
}

} // namespace ZynOverlay
