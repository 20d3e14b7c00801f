#include "platform/system_backends.h"

#include "platform/windows/hid_class_backend.h"

namespace veltro::platform {

// What this Windows build does not have yet; the devices, the simulated device (--sim DIR),
// captures (--replay FILE), the update-file tools and the version check work without them.
std::string MissingService(SystemService service) {
    switch (service) {
        case SystemService::DiskEject:
            return "This Windows build cannot eject the device's USB disk yet.";
        case SystemService::Network:
            return {};
        case SystemService::PackageUnpacking:
            return "This Windows build has no archiver yet: it cannot unpack a package from the "
                   "publisher's server. Update from a local file instead.";
    }
    return {};
}

std::unique_ptr<HidBackend> MakeHidBackend() {
    return std::make_unique<HidClassBackend>();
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
