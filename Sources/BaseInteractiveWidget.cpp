// Default companion: consumes nothing and ignores focus.
#include "BaseInteractiveWidget.h"

#include "PluginLog.h"

namespace ZynOverlay {

BaseInteractiveWidget::BaseInteractiveWidget(QWidget* targetWidget, QWidget* parentWindow)
    : QWidget(parentWindow), targetWidget(targetWidget), parentWindow(parentWindow)
{
    ZYN_LOG_EVENT(1, L"create_interactive_widget|p=%llu, par=%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(parentWindow)));
}

BaseInteractiveWidget::~BaseInteractiveWidget() = default;

bool BaseInteractiveWidget::handleMouseEvent(const InteractiveMouseEvent&)
{
    return false;
}

bool BaseInteractiveWidget::handleKeyEvent(const InteractiveKeyEvent&)
{
    return false;
}

void BaseInteractiveWidget::handleFocusChange(bool)
{
}

QRect BaseInteractiveWidget::targetRectInWindow() const
{
    if (!targetWidget)
        return QRect();
    QPoint origin;
    if (!parentWindow || targetWidget == parentWindow) {
        origin = QPoint(0, 0);
    } else if (parentWindow->isAncestorOf(targetWidget)) {
        origin = targetWidget->mapTo(parentWindow, QPoint(0, 0));
    } else {
        // QWidget::mapTo walks off the top of the tree (a null dereference) when the
        // window is not an ancestor; the screen origins give the same answer for a tree.
        origin = targetWidget->mapToGlobal(QPoint(0, 0)) - parentWindow->mapToGlobal(QPoint(0, 0));
    }
    return QRect(origin, targetWidget->size());
}

} // namespace ZynOverlay
