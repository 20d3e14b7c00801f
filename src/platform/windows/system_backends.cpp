#include "platform/system_backends.h"

#include "platform/windows/archiver_host.h"
#include "platform/windows/disk_system.h"
#include "platform/windows/hid_class_backend.h"

namespace veltro::platform {

// What this Windows build does not have yet; the devices, the simulated device (--sim DIR),
// captures (--replay FILE) and the update-file tools work without them.
std::string MissingService(SystemService service) {
    switch (service) {
        case SystemService::DiskEject:
            break;
        case SystemService::Network:
            return "This Windows build has no HTTP transport yet: it cannot reach the "
                   "publisher's server. Update from a local file instead.";
    }
    return {};
}

std::unique_ptr<HidBackend> MakeHidBackend() {
    return std::make_unique<HidClassBackend>();
}

std::unique_ptr<SystemDisks> MakeSystemDisks() {
    return std::make_unique<WindowsDiskSystem>();
}

std::unique_ptr<ArchiverHost> MakeArchiverHost() {
    return std::make_unique<WindowsArchiverHost>();
}

// Everything the program uses is linked in or part of the system.
std::vector<LibraryVersion> RuntimeLibraries() {
    return {};
}

}  // namespace veltro::platform
