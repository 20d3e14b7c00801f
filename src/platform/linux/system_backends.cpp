/*
 * Binds the platform service factories to their Linux implementations: the hidapi HID backend,
 * SysfsDiskSystem and LinuxArchiverHost. Also lists the runtime versions of hidapi and libcurl.
 */
#include "platform/system_backends.h"

#include "network/curl_version.h"
#include "platform/linux/archiver_host.h"
#include "platform/linux/disk_system.h"
#include "platform/linux/hidapi_backend.h"
#include "platform/linux/hidapi_version.h"

namespace veltro::platform {

// Reports every service as present by returning an empty name.
std::string MissingService(SystemService) {
    return {};
}

std::unique_ptr<HidBackend> MakeHidBackend() {
    return std::make_unique<HidapiBackend>();
}

std::unique_ptr<SystemDisks> MakeSystemDisks() {
    return std::make_unique<SysfsDiskSystem>();
}

std::unique_ptr<ArchiverHost> MakeArchiverHost() {
    return std::make_unique<LinuxArchiverHost>();
}

std::vector<LibraryVersion> RuntimeLibraries() {
    return {{"hidapi", HidapiRuntimeVersion()}, {"libcurl", CurlRuntimeVersion()}};
}

}  // namespace veltro::platform
