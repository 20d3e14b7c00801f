#include "gui/config_fit.h"

#include <algorithm>

namespace veltro::gui {

namespace {

bool Inside(QSize size, QSize room) {
    return size.width() <= room.width() && size.height() <= room.height();
}

}  // namespace

ConfigFit FitConfig(const ConfigLayout& layout, QSize room, int scrollBarWidth) {
    ConfigFit fit;
    fit.bandsViewHeight = layout.bands.height();
    fit.dialog = layout.dialog;
    if (Inside(layout.dialog, room)) return fit;

    // The highest the controls below may go: under the controls beside the columns, and under
    // the first row of boxes.
    const int highest =
        std::max(layout.besideBottom, layout.bands.top() + layout.rowHeight) + layout.gap;
    const int excess = layout.dialog.height() - room.height();
    fit.rise = std::clamp(excess, 0, std::max(0, layout.belowTop - highest));
    const int view = layout.belowTop - fit.rise - layout.gap - layout.bands.top();
    fit.scrolls = view < layout.bands.height();
    if (fit.scrolls) {
        fit.bandsViewHeight = view;
        fit.widen = scrollBarWidth;
    }
    fit.dialog = QSize(layout.dialog.width() + fit.widen, layout.dialog.height() - fit.rise);
    fit.fits = Inside(fit.dialog, room);
    return fit;
}

}  // namespace veltro::gui
