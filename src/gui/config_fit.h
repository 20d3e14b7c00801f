#pragma once

#include <QRect>
#include <QSize>

namespace veltro::gui {

// The configuration dialog as its record lays it out, in pixels: what decides how it can be
// made to fit a small screen.
struct ConfigLayout {
    QSize dialog;      // the client area
    QRect bands;       // the band columns, every box of them
    int belowTop = 0;  // the top of the controls below the columns (option boxes, buttons)
    // The bottom of the controls beside the columns (the three numbers): the controls below
    // may not rise above it, as "取消" sits under them.
    int besideBottom = 0;
    int gap = 0;        // between two rows of boxes
    int rowHeight = 0;  // one box
};

// How the dialog fits a room (the screen's free area less the window frame). When the dialog
// is too high, the controls below the columns rise and the columns scroll in a view of their
// own; its scroll bar takes a column of its own, and the controls beside move right.
struct ConfigFit {
    bool fits = true;  // the whole dialog is inside the room
    bool scrolls = false;
    int bandsViewHeight = 0;  // the height of the columns' view (all of them when not scrolled)
    int rise = 0;             // how far the controls below the columns move up
    int widen = 0;            // how far the controls beside the columns move right
    QSize dialog;             // the client area then
};

// The layout itself when it fits; otherwise the columns scroll, showing at least one row, as
// far as needed and possible. scrollBarWidth is the width the scroll bar takes.
ConfigFit FitConfig(const ConfigLayout& layout, QSize room, int scrollBarWidth);

}  // namespace veltro::gui
