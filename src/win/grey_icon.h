#pragma once

#include <windows.h>

namespace veltro::win {

// A grey copy of icon, of the same size and transparency: each pixel's brightness in grey. Null
// when the icon's pixels cannot be read. The caller destroys it.
HICON GreyCopy(HICON icon);

}  // namespace veltro::win
