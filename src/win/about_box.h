#pragma once

#include <windows.h>

namespace veltro::win {

// The about box, modal over owner: the program's icon, its name and version line and "确定".
void ShowAboutBox(HWND owner);

}  // namespace veltro::win
