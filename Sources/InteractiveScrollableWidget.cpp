// Wheel over the area becomes wheelScrolled; clicks are swallowed so nothing below reacts.
#include "InteractiveScrollableWidget.h"

#include "PluginLog.h"

namespace ZynOverlay {

// Only the base companion is set up, with the scroll area as its target.
InteractiveScrollableWidget::InteractiveScrollableWidget(QWidget* scrollArea, QWidget* parentWindow)
    : BaseInteractiveWidget(scrollArea, parentWindow)
{
}

InteractiveScrollableWidget::~InteractiveScrollableWidget()
{
    ZYN_LOG_EVENT(1, L"interactive_scroll_area_destroyed|p=%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

// Press, release and move are consumed with no action, so a click on the area reaches nothing
// registered beneath it. The wheel delta is passed on unscaled, and Leave or any other type is not
// consumed.
bool InteractiveScrollableWidget::handleMouseEvent(const InteractiveMouseEvent& event)
{
    switch (event.type) {
    case Press:
    case Release:
    case Move:
        return true;
    case Wheel:
        emit wheelScrolled(event.wheelDelta);
        return true;
    default:
        return false;
    }
}

} // namespace ZynOverlay
