// Grab-area gesture: press starts, each move or the release emits the pointer's movement
// since the last step, a release or the pointer leaving the game window ends it.
#include "InteractiveDragWidget.h"

#include "OverlaySdkWrapper.h"
#include "PluginLog.h"

namespace ZynOverlay {

InteractiveDragWidget::InteractiveDragWidget(QWidget* dragArea, QWidget* parentWindow, bool dragDisabled)
    : BaseInteractiveWidget(dragArea, parentWindow), dragDisabled(dragDisabled)
{
}

InteractiveDragWidget::~InteractiveDragWidget()
{
    ZYN_LOG_EVENT(1, L"interactive_drag_widget_destroyed|p=%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

bool InteractiveDragWidget::handleMouseEvent(const InteractiveMouseEvent& event)
{
    if (dragDisabled)
        return false;
    switch (event.type) {
    case Press:
        if (dragging)
            return true;
        dragging = true;
        lastGlobalPos = event.globalPos;
        SingletonT<OverlaySdkWrapper>::getInstance()->startDragging();
        return true;
    case Move:
        if (!dragging)
            return false;
        dragStep(event.globalPos);
        return true;
    case Release:
        if (!dragging)
            return true;
        dragStep(event.globalPos);
        dragging = false;
        SingletonT<OverlaySdkWrapper>::getInstance()->stopDragging();
        return true;
    case Leave:
        if (!dragging)
            return false;
        // No step: a Leave record has no position.
        dragging = false;
        SingletonT<OverlaySdkWrapper>::getInstance()->stopDragging();
        return true;
    default:
        return false;
    }
}

void InteractiveDragWidget::dragStep(const QPoint& globalPos)
{
    const QPoint distance = globalPos - lastGlobalPos;
    emit widgetDragged(distance);
    lastGlobalPos = globalPos;
}

} // namespace ZynOverlay
