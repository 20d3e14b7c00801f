#include "platform/system_backends.h"

#include "platform/windows/archiver_host.h"
#include "platform/windows/disk_system.h"
#include "platform/windows/hid_class_backend.h"

namespace veltro::platform {

// This Windows build has every service the command line asks for; a new one is decided here.
std::string MissingService(SystemService service) {
    switch (service) {
        case SystemService::DiskEject:
        case SystemService::Network:
            break;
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
