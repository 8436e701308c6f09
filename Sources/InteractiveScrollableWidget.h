// Companion of a scroll area: the wheel becomes a signal, clicks are swallowed.
#pragma once

#include "BaseInteractiveWidget.h"

namespace ZynOverlay {

class InteractiveScrollableWidget : public BaseInteractiveWidget {
    Q_OBJECT

public:
    InteractiveScrollableWidget(QWidget* scrollArea, QWidget* parentWindow);
    ~InteractiveScrollableWidget() override;

    bool handleMouseEvent(const InteractiveMouseEvent& event) override;

signals:
    void wheelScrolled(int delta);
};

} // namespace ZynOverlay
