#include "platform/system_backends.h"

namespace veltro::platform {

// What this Windows build does not have yet; the simulated device (--sim DIR), captures
// (--replay FILE) and the update-file tools work without them.
std::string MissingService(SystemService service) {
    switch (service) {
        case SystemService::Hid:
            return "This Windows build has no USB HID backend yet: it cannot reach a real device. "
                   "Use --sim DIR for the simulated device or --replay FILE for a capture.";
        case SystemService::DiskEject:
            return "This Windows build cannot eject the device's USB disk yet.";
        case SystemService::Network:
            return "This Windows build has no HTTP transport or archiver yet: check for and "
                   "update from the publisher's server on Linux, or update from a local file.";
    }
    return {};
}

std::unique_ptr<HidBackend> MakeHidBackend() {
    return nullptr;
}

std::unique_ptr<SystemDisks> MakeSystemDisks() {
    return nullptr;
}

std::unique_ptr<ArchiverHost> MakeArchiverHost() {
    return nullptr;
}

// Everything the program uses is linked in or part of the system.
std::vector<LibraryVersion> RuntimeLibraries() {
    return {};
}

}  // namespace veltro::platform
