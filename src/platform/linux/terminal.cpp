/*
 * Asks whether a stdio stream is a terminal and how many columns its window has, through isatty
 * and the TIOCGWINSZ ioctl.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace veltro::platform {

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

int TerminalColumns(std::FILE* stream) {
    winsize size{};
    // A stream that is no terminal, such as a pipe or a file, makes the ioctl fail and gives 0
    // columns.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

Utf8Terminal::Utf8Terminal() = default;
Utf8Terminal::~Utf8Terminal() = default;

}  // namespace veltro::platform
