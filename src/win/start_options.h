#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltro::win {

struct StartOptions {
    bool help = false;
    bool version = false;
    bool simulate = false;
    std::string simDir;  // empty: the default demo folder
    std::string file;    // chosen as if with the open button; empty: none
};

// Reads the command line (the program's name first): --help, --version, --simulate,
// --sim-dir DIR (or --sim-dir=DIR) and at most one file. Nothing on an unknown option, a
// missing folder or a second file (error says why).
std::optional<StartOptions> ParseStartOptions(const std::vector<std::string>& arguments,
                                              std::string* error);

}  // namespace veltro::win
