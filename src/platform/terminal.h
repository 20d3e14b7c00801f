#pragma once

#include <cstdio>

namespace veltro::platform {

// Whether the stream is a terminal the user sees or types at: a tty on Linux, a console on
// Windows (a pipe or a file is neither).
bool IsTerminal(std::FILE* stream);

// How many columns the terminal behind the stream shows; 0 when it is no terminal or the system
// does not tell.
int TerminalColumns(std::FILE* stream);

// For as long as the object lives, the terminal shows the program's output as UTF-8, its own
// encoding. Linux's terminals already do; a Windows console is switched to code page 65001 and
// back to what it was when the object goes.
class Utf8Terminal {
  public:
    Utf8Terminal();
    ~Utf8Terminal();
    Utf8Terminal(const Utf8Terminal&) = delete;
    Utf8Terminal& operator=(const Utf8Terminal&) = delete;

  private:
    unsigned formerOutput = 0;  // the console's output code page before; 0 for none changed
    unsigned formerInput = 0;
};

}  // namespace veltro::platform
