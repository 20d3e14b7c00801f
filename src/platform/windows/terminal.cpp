#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

namespace veltro::platform {

namespace {

HANDLE HandleOf(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// A console has a mode; a pipe, a file or the null device has none. (The C runtime's isatty
// takes the null device for a terminal.)
bool IsTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

// The visible window's width, not the screen buffer's, which is often far wider.
int TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

Utf8Terminal::Utf8Terminal() {
    const UINT output = GetConsoleOutputCP();
    if (output != 0 && output != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) formerOutput = output;
    const UINT input = GetConsoleCP();
    if (input != 0 && input != CP_UTF8 && SetConsoleCP(CP_UTF8)) formerInput = input;
}

// The console outlives the program: the next program in it finds the code pages it had.
Utf8Terminal::~Utf8Terminal() {
    if (formerOutput != 0) SetConsoleOutputCP(formerOutput);
    if (formerInput != 0) SetConsoleCP(formerInput);
}

}  // namespace veltro::platform
