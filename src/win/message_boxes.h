#pragma once

#include <windows.h>

#include <string>

namespace veltro::win {

// The name the program goes by: the caption of a box that has none of its own.
inline constexpr const char* kApplicationName = "Update";

// A modal system box over owner with UTF-8 texts, its buttons named "是(&Y)", "否(&N)" and
// "确定" as the program's own; an empty caption is the program's name. The box's answer (IDOK,
// IDYES, ...).
int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT kind);

}  // namespace veltro::win
