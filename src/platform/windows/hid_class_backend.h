#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/hid_backend.h"

namespace veltro::platform {

// HID devices through the system's own HID class: SetupAPI lists the interfaces of the HID
// class, hid.dll tells each one's IDs, serial number and report sizes, and a device is opened
// without sharing, so that a second program is refused at once. Reads and writes are
// overlapped, each wait bounded by its time-out; a read also ends when its token is cancelled
// (an event beside the read, then CancelIoEx).
class HidClassBackend final : public HidBackend {
  public:
    // Every present HID interface with its IDs. Of the device's own interfaces only those whose
    // input and output reports are 65 bytes (64 bytes of data behind report ID 0) are listed:
    // Windows does not hand out the report descriptor the link is otherwise chosen by.
    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override;
};

}  // namespace veltro::platform
