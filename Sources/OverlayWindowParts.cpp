// The overlay windows' shared parts.
#include "OverlayWindowParts.h"

#include "Dispatcher.h"
#include "OverlaySdkWrapper.h"

#include "host/MultiLang.h"
#include "host/UiBase.h"

#include <QLayout>
#include <QPoint>
#include <QPushButton>

namespace ZynOverlay {

namespace OverlayWindowParts {

void setUpWindow(BaseWidget* window, const QString& layoutFile)
{
    window->setupUi(layoutFile);
    // Adds the frameless flag to the flags the layout file already set instead of replacing them.
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->setAttribute(Qt::WA_DeleteOnClose);
}

QString translated(const char* key)
{
    // The translator returns a std::string, which fromStdString reads as UTF-8.
    return QString::fromStdString(Utilities::MultiLang::get(0)->trans(key));
}

void settleLayouts(QWidget* widget)
{
    // Polishing first applies the style sheet, so the layout activated next works from the styled
    // size hints.
    widget->ensurePolished();
    if (QLayout* layout = widget->layout())
        layout->activate();
    // Only direct children are taken here; the recursion reaches the grandchildren, so each widget
    // is settled after its parent's layout has run.
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        settleLayouts(child);
}

void keepSizeWhenHidden(QWidget* widget)
{
    // sizePolicy() returns a copy, so the changed policy has to be set back.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QString roomLabelText(const std::string& roomName, size_t memberCount)
{
    // An empty name means there is no room, so the hot-key hint is shown and the member count is
    // not used.
    if (roomName.empty())
        return translated("Left Ctrl + Tab");
    // One pass over the template: a room named "50%2" must not receive the count.
    return QStringLiteral("%1(%2)").arg(QString::fromStdString(roomName), QString::number(memberCount));
}

void showLockButton(QPushButton* lockButton, bool showing)
{
    lockButton->setVisible(showing);
    lockButton->setEnabled(showing);
}

void styleLockButton(QPushButton* lockButton, bool hasPassword)
{
    if (!lockButton)
        return;
    lockButton->setStyleSheet(getStyleString(hasPassword ? QStringLiteral("voice_overlay_lock_btn_locked_style")
                                                         : QStringLiteral("voice_overlay_lock_btn_unlocked_style")));
}

void mapPointsThroughOverlay(Dispatcher* dispatcher)
{
    // The lambda holds its own reference to the wrapper, so the singleton lives as long as the
    // dispatcher keeps this mapper.
    boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
    dispatcher->pointMapper = [wrapper](const QPoint& point) { return wrapper->mapToLocalPoint(point); };
}

void attachToOverlay(QWidget* window, OverlayRenderObject* renderObject, Dispatcher* dispatcher)
{
    boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
    // The size registered is the window's size at this moment, and it is registered before the
    // render object and the dispatcher.
    wrapper->registerSize(window->width(), window->height());
    wrapper->registerRender(renderObject);
    wrapper->registerDispatcher(dispatcher);
}

void moveOverlayBy(const QPoint& distance)
{
    // The distance goes in as deltas from the item's current position, not as an absolute point.
    SingletonT<OverlaySdkWrapper>::getInstance()->updatePosition(distance.x(), distance.y());
}

} // namespace OverlayWindowParts

} // namespace ZynOverlay
