#pragma once

namespace veltro::win {

// Registers the progress bar that draws a text centred on itself (the class the main dialog's
// template names): the filled part in the selection's colours, the rest in the window's. It
// takes PBM_SETRANGE32, PBM_SETPOS, PBM_GETPOS and PBM_GETRANGE like the system's bar, and its
// window text is the text it draws; with an empty text it draws the percentage of its range.
void RegisterTextProgressClass();

}  // namespace veltro::win
