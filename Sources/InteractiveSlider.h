// Companion of a slider: press, drag and release set its value from the pointer's
// horizontal place; only the end of a gesture reports the value.
#pragma once

#include "BaseInteractiveWidget.h"

class QAbstractSlider;

namespace ZynOverlay {

class InteractiveSlider : public BaseInteractiveWidget {
    Q_OBJECT

public:
    InteractiveSlider(QAbstractSlider* slider, QWidget* parentWindow);
    ~InteractiveSlider() override;

    bool handleMouseEvent(const InteractiveMouseEvent& event) override;

signals:
    void valueChanged(int newValue);

private slots:
    // point is in the window's coordinates.
    void updateSlideValue(const QPoint& point, bool emitValueChangedSignal);

private:
    bool pressed = false;
    QAbstractSlider* slider;
};

} // namespace ZynOverlay
