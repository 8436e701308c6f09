// Companion of a grab area: a press and drag become relative movements of the pointer,
// measured on the unmapped points so they stay right while the window moves.
#pragma once

#include "BaseInteractiveWidget.h"

namespace ZynOverlay {

class InteractiveDragWidget : public BaseInteractiveWidget {
    Q_OBJECT

public:
    InteractiveDragWidget(QWidget* dragArea, QWidget* parentWindow, bool dragDisabled = false);
    ~InteractiveDragWidget() override;

    bool handleMouseEvent(const InteractiveMouseEvent& event) override;

signals:
    // The pointer's movement since the previous step, in the SDK's coordinates.
    void widgetDragged(QPoint distance);

private:
    void dragStep(const QPoint& globalPos);

    bool dragDisabled;
    bool dragging = false;
    QPoint lastGlobalPos;
};

} // namespace ZynOverlay
