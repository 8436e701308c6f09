// What the two overlay windows have in common, as free functions over their widgets: the
// window set-up, the room label and lock button, the layout pass before registration, and
// the hand-over to the overlay SDK.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

class BaseWidget;
class QPoint;
class QPushButton;
class QWidget;

namespace ZynOverlay {

class Dispatcher;
class OverlayRenderObject;

namespace OverlayWindowParts {

// Loads the window's layout and makes it a frameless window that is never shown on screen
// (it is rendered into frames) and deleted when closed.
void setUpWindow(BaseWidget* window, const QString& layoutFile);

// The host translator's text for an English key.
QString translated(const char* key);

// Polishes and lays out the tree from the top down. The dispatcher takes each control's
// rectangle when it is registered; a page that was hidden has neither its style sheet
// sizes nor its final geometry until this runs.
void settleLayouts(QWidget* widget);

// The widget keeps its place in the layout while hidden, so that its row does not shift.
void keepSizeWhenHidden(QWidget* widget);

// The room label: the hot-key hint outside a room, else "name(member count)".
QString roomLabelText(const std::string& roomName, size_t memberCount);

// Owner-only: a hidden lock button keeps its hit rectangle, and disabling it makes the
// press fall through.
void showLockButton(QPushButton* lockButton, bool showing);
// The lock's style for a locked or an open room; nothing without a button.
void styleLockButton(QPushButton* lockButton, bool hasPassword);

// Game-window points reach the dispatcher in the window's coordinates.
void mapPointsThroughOverlay(Dispatcher* dispatcher);
// Makes the window the one the SDK composites.
void attachToOverlay(QWidget* window, OverlayRenderObject* renderObject, Dispatcher* dispatcher);
// Moves the composited window by a drag's distance.
void moveOverlayBy(const QPoint& distance);

} // namespace OverlayWindowParts

} // namespace ZynOverlay
