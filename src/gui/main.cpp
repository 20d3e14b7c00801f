/*
 * Answers --help and --version on stdout from argv alone, before any Qt code runs. Every other
 * start goes to RunVeltro, whose result is the exit status.
 */
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/program_version.h"
#include "gui/veltro_app.h"
#include "network/curl_version.h"
#include "platform/linux/hidapi_version.h"

namespace {

constexpr const char* kHelp =
    "Usage: veltro [OPTIONS]\n"
    "The desktop window that updates and configures the radar detector over USB.\n\n"
    "Options:\n"
    "  --simulate         use a simulated device instead of real hardware (demo), with a local\n"
    "                     update server\n"
    "  --sim-dir DIR      the simulated device's state folder (implies --simulate; default\n"
    "                     ~/.cache/veltro/demo-device)\n"
    "  --version          the program's version and build brand; with -v (--verbose) also the\n"
    "                     versions of Qt, hidapi and libcurl it runs with\n"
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

// Matches whole arguments only, at any position after the program's name. Forms such as --help=x
// or prefixes do not count.
bool HasArgument(int argc, char** argv, const char* name, const char* other = nullptr) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0 || (other && std::strcmp(argv[i], other) == 0)) {
            return true;
        }
    }
    return false;
}

// The versions of the libraries as loaded, which may be newer than those built against.
std::vector<veltro::LibraryVersion> RuntimeLibraries() {
    // The versions are read from the libraries loaded at run time.
    return {{"Qt", qVersion()},
            {"hidapi", veltro::platform::HidapiRuntimeVersion()},
            {"libcurl", veltro::CurlRuntimeVersion()}};
}

}  // namespace

// Help and the version are told before Qt starts, so that they need no display and open no
// window.
int main(int argc, char** argv) {
    // Help is checked first, so it wins when --version is given too.
    if (HasArgument(argc, argv, "--help", "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (HasArgument(argc, argv, "--version")) {
        // -v only matters next to --version; without it, the flag goes on to RunVeltro with the
        // rest.
        const bool verbose = HasArgument(argc, argv, "--verbose", "-v");
        // Without verbose, the list of libraries is empty.
        const std::string text = veltro::VersionText(
            "veltro", verbose ? RuntimeLibraries() : std::vector<veltro::LibraryVersion>{});
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    // All arguments, Qt's own options and the demo's included, are passed on unchanged.
    return veltro::gui::RunVeltro(argc, argv);
}
