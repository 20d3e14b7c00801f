#pragma once

#include <windows.h>

namespace veltro::win {

// Gives button one icon while the mouse is over it and another while it is away, starting with
// away. The icons stay the caller's and must outlive the button.
void SetHoverIcons(HWND button, HICON over, HICON away);

}  // namespace veltro::win
