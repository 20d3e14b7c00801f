#pragma once

namespace veltro {

// The main window's controls by number, as its layout and its tests name them.
enum ControlId : int {
    kIdConfigure = 1000,
    kIdUpdate = 1002,
    kIdOpen = 1006,
    kIdProgress = 1007,
    kIdClose = 1008,
    kIdGroupProgress = 1011,
    kIdGroupFile = 1012,
    kIdStatusLine = 1032,
};

}  // namespace veltro
