// The button clicks on the press; the release only ends the Dispatcher's capture.
#include "InteractiveButton.h"

#include "PluginLog.h"
#include "UiThread.h"

#include <QAbstractButton>

namespace ZynOverlay {

InteractiveButton::InteractiveButton(QAbstractButton* button, QWidget* parentWindow)
    : BaseInteractiveWidget(button, parentWindow), button(button)
{
}

InteractiveButton::~InteractiveButton()
{
    ZYN_LOG_EVENT(1, L"interactive_btn_destroyed|p=%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

bool InteractiveButton::handleMouseEvent(const InteractiveMouseEvent& event)
{
    switch (event.type) {
    case Press: {
        // Declined so that the Dispatcher offers the press to what lies below.
        if (!button || !button->isEnabled())
            return false;
        // Emitted before the state changes: a direct receiver reads the old state from
        // the button and the new one from the argument.
        const bool newState = button->isCheckable() ? !button->isChecked() : false;
        emit buttonClicked(newState);
        updateButtonUi(newState);
        return true;
    }
    case Release:
    case Move:
        return true;
    default:
        return false;
    }
}

void InteractiveButton::updateButtonUi(bool checked)
{
    ZYN_UI_THREAD_GUARD(updateButtonUi, ZYN_ARG(bool, checked));
    if (!button)
        return;
    if (button->isCheckable())
        button->setChecked(checked);
    button->repaint();
}

} // namespace ZynOverlay
