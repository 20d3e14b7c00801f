/*
 * Swaps a button's icon as the mouse enters and leaves it by subclassing the button with Hover;
 * the HoverIcons given as subclass data live until the button's WM_NCDESTROY frees them.
 */
#include "win/hover_icon.h"

// After windows.h, which it needs.
#include <commctrl.h>

namespace veltro::win {

namespace {

struct HoverIcons {
    HICON over;
    HICON away;
    bool hovered = false;
};

void Show(HWND button, HICON icon) {
    SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}

LRESULT CALLBACK Hover(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                       DWORD_PTR data) {
    auto* icons = reinterpret_cast<HoverIcons*>(data);
    switch (message) {
        case WM_MOUSEMOVE:
            // TME_LEAVE tracking ends after one WM_MOUSELEAVE, so hovered tells when it must be
            // asked for again on the next move.
            if (!icons->hovered) {
                icons->hovered = true;
                // The button hears WM_MOUSELEAVE when the mouse goes.
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
                TrackMouseEvent(&track);
                Show(button, icons->over);
            }
            break;
        case WM_MOUSELEAVE:
            icons->hovered = false;
            Show(button, icons->away);
            break;
        // The last message a window gets, so the data can be freed here.
        case WM_NCDESTROY:
            RemoveWindowSubclass(button, &Hover, id);
            delete icons;
            break;
        default:
            break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace

void SetHoverIcons(HWND button, HICON over, HICON away) {
    auto* icons = new HoverIcons{over, away};
    // When subclassing fails the button keeps the over icon for good.
    if (!SetWindowSubclass(button, &Hover, 1, reinterpret_cast<DWORD_PTR>(icons))) {
        delete icons;
        Show(button, over);
        return;
    }
    Show(button, away);
}

}  // namespace veltro::win
