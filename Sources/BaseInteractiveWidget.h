// Companion of one operable control of an overlay window: the Dispatcher hit-tests the
// control's rectangle and hands the companion the game's mouse and key records.
#pragma once

#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>

namespace ZynOverlay {

enum InteractiveMouseEventType : int32_t {
    Press = 0,
    Release = 1,
    Move = 2,
    Wheel = 3,
    Leave = 4,
};

// Built by the Dispatcher for each offer; receivers must not keep it.
struct InteractiveMouseEvent {
    InteractiveMouseEventType type = Move;
    QPoint localPos;   // in the owning window's coordinates; (0, 0) for Wheel and Leave
    QPoint globalPos;  // as the SDK delivered it; stable while the window moves under it
    int32_t wheelDelta = 0;
};

struct InteractiveKeyEvent {
    UINT message = 0;  // WM_KEYDOWN .. WM_UNICHAR
    DWORD wParam = 0;  // virtual-key code, or a UTF-16 code unit for WM_CHAR
};

class BaseInteractiveWidget : public QWidget {
    Q_OBJECT

public:
    // parentWindow becomes the Qt parent and owns the companion; the target is not owned.
    BaseInteractiveWidget(QWidget* targetWidget, QWidget* parentWindow);
    ~BaseInteractiveWidget() override;

    // True when the record was consumed; the Dispatcher then stops offering it.
    virtual bool handleMouseEvent(const InteractiveMouseEvent& event);
    virtual bool handleKeyEvent(const InteractiveKeyEvent& event);
    virtual void handleFocusChange(bool focused);

    QWidget* getTargetWidget() const { return targetWidget; }
    QWidget* getParentWindow() const { return parentWindow; }

    // The target's rectangle in the parent window's coordinates, as the Dispatcher
    // hit-tests it. A target outside the window's widget tree is placed by screen origin.
    QRect targetRectInWindow() const;

protected:
    QWidget* targetWidget;
    QWidget* parentWindow;
};

} // namespace ZynOverlay
