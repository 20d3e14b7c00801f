#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace veltro::gui {

// What the window system adds around a window's client area. Before the window is mapped it is
// not known yet: a title bar at least of the style's height is assumed.
QSize FrameExtra(const QWidget& window);

// Whether a window of this client size, framed, fits into available.
bool FitsInto(QSize client, QSize frameExtra, const QRect& available);

// Moves the window, frame included, inside available; where it is larger, its top-left corner
// stays inside.
void MoveInside(QWidget& window, const QRect& available);

// For a window that sizes itself (Qt's own file dialog): when it is first shown, it is made no
// larger than its screen's free area (not below its minimum size) and moved inside.
void FitIntoScreenOnShow(QWidget& window);

}  // namespace veltro::gui
