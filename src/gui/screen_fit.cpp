/*
 * Keeps a window inside its screen's free area. FitIntoScreenOnShow installs a one-time event
 * filter that waits for the window's first Show event, shrinks the window by the frame size
 * FrameExtra estimates, and places it with MoveInside.
 */
#include "gui/screen_fit.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace veltro::gui {

namespace {

class FitOnShow : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        // Show events of a window without a screen pass through untouched, and the filter stays
        // installed for a later show.
        if (event->type() == QEvent::Show && window && window->screen()) {
            const QRect available = window->screen()->availableGeometry();
            const QSize room = available.size() - FrameExtra(*window);
            window->resize(window->size().boundedTo(room));  // never below its minimum size
            MoveInside(*window, available);
            // Only the first show is fitted; later shows keep whatever size and place the window
            // then has.
            window->removeEventFilter(this);
            deleteLater();
        }
        // Returning false lets the Show event reach the window as usual.
        return false;
    }
};

}  // namespace

QSize FrameExtra(const QWidget& window) {
    const QSize extra = window.frameGeometry().size() - window.size();
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return QSize(extra.width(), std::max(extra.height(), titleBar));
}

bool FitsInto(QSize client, QSize frameExtra, const QRect& available) {
    const QSize outer = client + frameExtra;
    return outer.width() <= available.width() && outer.height() <= available.height();
}

void MoveInside(QWidget& window, const QRect& available) {
    const QSize outer = window.size() + FrameExtra(window);
    const QPoint at = window.frameGeometry().topLeft();
    // The min runs before the max, so a window larger than the area keeps its left edge inside.
    // Example: area 0..639, outer width 700, x 100 gives min(100, -60) = -60, then max(0, -60) =
    // 0.
    const int x =
        std::max(available.left(), std::min(at.x(), available.right() + 1 - outer.width()));
    const int y =
        std::max(available.top(), std::min(at.y(), available.bottom() + 1 - outer.height()));
    window.move(x, y);
}

void FitIntoScreenOnShow(QWidget& window) {
    // The filter is a child of the window, so it is deleted with it even if the window is never
    // shown.
    window.installEventFilter(new FitOnShow(&window));
}

}  // namespace veltro::gui
