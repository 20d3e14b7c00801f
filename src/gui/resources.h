#pragma once

#include <QIcon>
#include <QPixmap>

namespace veltro::gui {

// Registers the compiled-in images; the library is static, so nothing else would pull them in.
void EnsureResources();

// Icon and bitmap resources by their numbers (128 the program, 129 close, 130 update, 131 open,
// 142 configure; bitmap 144 the banner).
QIcon ResourceIcon(int id);
QPixmap ResourceBitmap(int id);

}  // namespace veltro::gui
