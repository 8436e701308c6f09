// Where the panel is, from the plugin's own geometry: the SDK's composition of its scene
// items over the game surface gives the panel's placement and pixels, and the overlay
// windows (top-level widgets of this process, found by object name) give each control's
// rectangle inside the panel.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace DemoHost {

struct PanelView {
    bool shown = false;
    QRect placement;    // game client coordinates
    QImage pixels;      // the panel as the SDK composes it (ARGB32, straight alpha)
    QWidget* window = nullptr;  // the overlay window that size belongs to
};

class OverlayProbe {
public:
    static constexpr const char* kCollapsedWindow = "VoicechatOverlayCollapsedWindow";
    static constexpr const char* kNormalWindow = "VoicechatOverlayWindow";

    // The panel on a game surface of `gameSize`. Not shown when the SDK is not loaded,
    // has no live SDK object or composes nothing.
    static PanelView look(QSize gameSize);

    // Whether libovlcore (as loaded by the plugin) has a live SDK object.
    static bool sdkObjectAlive();

    // The newest visible overlay window of that object name; null when there is none.
    static QWidget* overlayWindow(const char* windowName);
    // A control of the window by object name; null when missing.
    static QWidget* control(const char* windowName, const char* objectName);
    // The control's rectangle in game client coordinates, for the panel as seen; empty
    // when the panel shows another window or the control is missing or hidden.
    static QRect controlInGame(const PanelView& view, const char* objectName);
    static QPoint controlCentre(const PanelView& view, const char* objectName);
    // Whether the window's text field shows that it has the panel's keyboard focus (the
    // game's keys go to it).
    static bool showsKeyboardFocus(const char* windowName, const char* objectName);

    // The window drawn the way the plugin renders it (transparent where it paints nothing).
    static QImage renderWindow(QWidget* window);
    // Where the collapsed panel first appears on a surface of `gameSize`: at the right
    // edge, centred vertically.
    static QRect defaultPlacement(QSize gameSize, QSize panelSize);
};

} // namespace DemoHost
