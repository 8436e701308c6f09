// Slider gesture: press holds the handle, moves follow the pointer silently, the release
// sets and reports the value. The SDK runs faster for the duration of the gesture.
#include "InteractiveSlider.h"

#include "OverlaySdkWrapper.h"
#include "PluginLog.h"
#include "UiThread.h"

#include <QAbstractSlider>

namespace ZynOverlay {

InteractiveSlider::InteractiveSlider(QAbstractSlider* slider, QWidget* parentWindow)
    : BaseInteractiveWidget(slider, parentWindow), slider(slider)
{
}

InteractiveSlider::~InteractiveSlider()
{
    ZYN_LOG_EVENT(1, L"interactive_slider_destroyed|p=%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

bool InteractiveSlider::handleMouseEvent(const InteractiveMouseEvent& event)
{
    switch (event.type) {
    case Press:
        pressed = true;
        SingletonT<OverlaySdkWrapper>::getInstance()->startDragging();
        return true;
    case Release:
        // Also for a release without a press: it still sets and reports its position.
        SingletonT<OverlaySdkWrapper>::getInstance()->stopDragging();
        pressed = false;
        updateSlideValue(event.localPos, true);
        return true;
    case Move:
        if (pressed)
            updateSlideValue(event.localPos, false);
        return true;
    case Leave:
        // A Leave record carries no position: the handle stays where the last move put it.
        if (!pressed)
            return false;
        SingletonT<OverlaySdkWrapper>::getInstance()->stopDragging();
        pressed = false;
        return true;
    default:
        return false;
    }
}

void InteractiveSlider::updateSlideValue(const QPoint& point, bool emitValueChangedSignal)
{
    ZYN_UI_THREAD_GUARD(updateSlideValue, ZYN_ARG(QPoint, point), ZYN_ARG(bool, emitValueChangedSignal));
    if (!slider)
        return;
    // Measured against the slider's place in the window, as the point is in window
    // coordinates, so the value follows the pointer however the layout nests the slider.
    const QRect rect = targetRectInWindow();
    double ratio = rect.width() > 0 ? static_cast<double>(point.x() - rect.x()) / rect.width() : 0.0;
    if (ratio > 1.0)
        ratio = 1.0;
    else if (ratio < 0.0)
        ratio = 0.0;
    slider->setValue(static_cast<int>(slider->maximum() * ratio));
    if (emitValueChangedSignal)
        emit valueChanged(slider->value());
    slider->repaint();
}

} // namespace ZynOverlay
