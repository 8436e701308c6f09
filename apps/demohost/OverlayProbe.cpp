// Reads the SDK's composition through libovlcore's in-process entry point and the overlay
// windows through Qt's widget tree.
#include "OverlayProbe.h"

#include "LoadedCore.h"
#include "host/UiBase.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace DemoHost {

namespace {

// The SDK is loaded by the plugin; never load it here, only look at the loaded one (held
// while the exports are in use).
bool resolveLoadedSdk(nsOverlaySDK::LoadedCore& sdk)
{
    const std::string folder = QCoreApplication::applicationDirPath().toLocal8Bit().toStdString();
    return sdk.resolve(nsOverlaySDK::coreModulePath(folder), nsOverlaySDK::LoadedCore::Load::AlreadyLoaded);
}

QImage readCanvas(QSize size)
{
    nsOverlaySDK::LoadedCore sdk;
    if (!resolveLoadedSdk(sdk))
        return QImage();
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    if (!sdk.readCanvas(canvas.bits(), static_cast<uint32_t>(canvas.bytesPerLine()), size.width(), size.height()))
        return QImage();
    return canvas;
}

QRect opaqueBounds(const QImage& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int evenDown(int value)
{
    return value - (value & 1);
}

} // namespace

bool OverlayProbe::sdkObjectAlive()
{
    // The control entry point answers 0 for the rate when no SDK object is alive.
    nsOverlaySDK::LoadedCore sdk;
    return resolveLoadedSdk(sdk) && sdk.currentRate() != 0;
}

bool OverlayProbe::showsKeyboardFocus(const char* windowName, const char* objectName)
{
    // The window draws a text field in its focused style while the field gets the keys.
    QWidget* field = control(windowName, objectName);
    return field && field->styleSheet() == getStyleString(QStringLiteral("overlay_line_edit_focused"));
}

QWidget* OverlayProbe::overlayWindow(const char* windowName)
{
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A window handed to deleteLater is still listed until the loop gets to it; the
        // newest visible one is the live one.
        if (widget->objectName() == QLatin1String(windowName) && widget->isVisible())
            found = widget;
    }
    return found;
}

QWidget* OverlayProbe::control(const char* windowName, const char* objectName)
{
    QWidget* window = overlayWindow(windowName);
    return window ? window->findChild<QWidget*>(QLatin1String(objectName)) : nullptr;
}

PanelView OverlayProbe::look(QSize gameSize)
{
    PanelView view;
    if (gameSize.isEmpty())
        return view;
    const QImage canvas = readCanvas(gameSize);
    if (canvas.isNull())
        return view;
    view.placement = opaqueBounds(canvas);
    if (view.placement.isEmpty())
        return view;
    view.shown = true;
    view.pixels = canvas.copy(view.placement);
    // The panel's size tells which window the SDK composites (the item is the window's
    // size rounded down to even numbers).
    int bestScore = std::numeric_limits<int>::max();
    for (const char* name : {kCollapsedWindow, kNormalWindow}) {
        QWidget* window = overlayWindow(name);
        if (!window)
            continue;
        const int score = std::abs(evenDown(window->width()) - view.placement.width()) +
                          std::abs(evenDown(window->height()) - view.placement.height());
        if (score < bestScore) {
            bestScore = score;
            view.window = window;
        }
    }
    return view;
}

QRect OverlayProbe::controlInGame(const PanelView& view, const char* objectName)
{
    if (!view.shown || !view.window)
        return {};
    auto* widget = view.window->findChild<QWidget*>(QLatin1String(objectName));
    if (!widget || !widget->isVisibleTo(view.window))
        return {};
    const QPoint inWindow = widget->mapTo(view.window, QPoint(0, 0));
    return QRect(view.placement.topLeft() + inWindow, widget->size());
}

QPoint OverlayProbe::controlCentre(const PanelView& view, const char* objectName)
{
    const QRect rect = controlInGame(view, objectName);
    return rect.isEmpty() ? QPoint(-1, -1) : rect.center();
}

QImage OverlayProbe::renderWindow(QWidget* window)
{
    if (!window)
        return {};
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QRect OverlayProbe::defaultPlacement(QSize gameSize, QSize panelSize)
{
    return QRect(QPoint(gameSize.width() - panelSize.width(), (gameSize.height() - panelSize.height()) / 2),
                 panelSize);
}

} // namespace DemoHost
