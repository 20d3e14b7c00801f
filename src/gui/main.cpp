#include <cstdio>
#include <cstring>

#include "gui/veltro_app.h"

namespace {

constexpr const char* kHelp =
    "Usage: veltro [OPTIONS]\n"
    "The desktop window that updates and configures the radar detector over USB.\n\n"
    "Options:\n"
    "  --simulate         use a simulated device instead of real hardware (demo), with a local\n"
    "                     update server\n"
    "  --sim-dir DIR      the simulated device's state folder (implies --simulate; default\n"
    "                     ~/.cache/veltro/demo-device)\n"
    "  -h, --help         this help\n"
    "  Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n\n"
    "A second start brings the running window forward and ends.\n\n"
    "Exit status:\n"
    "  0  the window was closed, or a running one was brought forward\n"
    "  2  wrong usage\n\n"
    "Examples:\n"
    "  veltro                     the window for the device on USB\n"
    "  veltro --simulate          the demo, without hardware\n"
    "  veltro --sim-dir /tmp/dev  the demo with its device kept in /tmp/dev\n\n"
    "The command-line program veltro-cli drives the same window logic from a terminal.\n";

// Help is told before Qt starts, so that it needs no display.
bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    return veltro::gui::RunVeltro(argc, argv);
}
