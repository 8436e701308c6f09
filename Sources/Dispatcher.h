// Input handler of one overlay window: turns the game's window messages into mouse and
// key records for the window's companions (by layer, capture and focus) and answers the
// SDK's process requests.
#pragma once

#include "BaseInteractiveWidget.h"
#include "ovlsdk/OverlaySdk.h"
#include "platform/WinTypes.h"

#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ZynOverlay {

enum InteractiveLayer : uint32_t {
    BottomLayer = 0,  // hit-tested last
    TopLayer = 1,     // hit-tested first: controls that must win over overlapping ones
};

class Dispatcher : public QObject, public nsOverlaySDK::SourceHandlerInterface {
    Q_OBJECT

public:
    explicit Dispatcher(QObject* parent);
    ~Dispatcher() override;

    // Maps an SDK point into the owning window's coordinates; set by the window before
    // the dispatcher reaches the SDK. Mouse messages are dropped while it is empty.
    std::function<QPoint(const QPoint&)> pointMapper;

    // Routing state, for the window and for diagnostics (UI thread only).
    BaseInteractiveWidget* interactiveFocus() const { return focusedWidget; }
    BaseInteractiveWidget* mouseCapture() const { return capturedWidget; }
    bool isRegistered(BaseInteractiveWidget* widget, InteractiveLayer layer) const;

signals:
    // Emitted first thing in the destructor, while the object is still whole, so that
    // whoever handed it to the SDK can take it back before its memory goes.
    void destroying(ZynOverlay::Dispatcher* dispatcher);

public slots:
    void registerWidget(BaseInteractiveWidget* widget, InteractiveLayer layer = BottomLayer);
    void unregisterWidget(BaseInteractiveWidget* widget);
    void refreshWidgetPosition();
    void setFocus(BaseInteractiveWidget* focusedWidget);

    // SDK threads; these two read no routing state.
    HANDLE OpenProcess(DWORD dwDesiredAccess, DWORD dwProcessId) override;
    bool CreateProcess(const wchar_t* application, const wchar_t* commandline, DWORD createflags,
                       LPPROCESS_INFORMATION pi) override;
    // Re-posted to the UI thread; the queued copy of sceneitem keeps it alive until then.
    void OnEvent(std::shared_ptr<void> sceneitem, UINT uMsg, DWORD wParam, LPARAM lParam) override;

private slots:
    void onWidgetDestroyed(QObject* object);

private:
    void changeFocus(BaseInteractiveWidget* widget);
    void routeMouseMessage(UINT uMsg, DWORD wParam, LPARAM lParam);
    void offerToWidgetsUnderPointer(const InteractiveMouseEvent& event, const QPoint& localPos);
    bool isRegisteredAnywhere(BaseInteractiveWidget* widget) const;

    std::map<BaseInteractiveWidget*, QRect> layerWidgets[2];
    BaseInteractiveWidget* focusedWidget = nullptr;
    BaseInteractiveWidget* capturedWidget = nullptr;
    // A companion destroyed while registered is dropped from routing; its QObject address
    // is taken while it is alive, as the cast is not valid during its destruction.
    std::map<const QObject*, BaseInteractiveWidget*> watchedWidgets;
};

// Parameter string of a command line: from the first blank after the application path
// (blank included) to the end; the whole line when the path is not in it.
std::wstring commandLineParameters(const std::wstring& application, const std::wstring& commandline);
// The application's folder: the path without its last element ('\\' or '/').
std::wstring applicationFolder(const std::wstring& application);

} // namespace ZynOverlay

Q_DECLARE_METATYPE(ZynOverlay::InteractiveLayer)
