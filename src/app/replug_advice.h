#pragma once

namespace veltro {

// What the command line adds when the device gave no answer to the first command of its
// connection. The firmware sees no open or close of its node: a transfer that an earlier program
// left half done (killed, or its machine gone) still waits for its data, and takes the new
// program's frames for it. Only unplugging the device ends such a transfer; nothing sent on the
// link could end it without writing blocks that no one chose.
inline constexpr const char* kReplugAdvice =
    "unplug the device and plug it in again: it gave no answer to the first command of its "
    "connection, so it may still be inside a transfer that an earlier program left unfinished";

}  // namespace veltro
