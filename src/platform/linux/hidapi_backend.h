#pragma once

#include "device/hid_backend.h"

namespace veltro::platform {

// Real HID devices: hidapi's hidraw backend lists them; an opened node is read and written
// directly, as hidapi would, so that a wait on it can be ended by cancellation.
class HidapiBackend : public HidBackend {
  public:
    HidapiBackend();
    ~HidapiBackend() override;
    HidapiBackend(const HidapiBackend&) = delete;
    HidapiBackend& operator=(const HidapiBackend&) = delete;

    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override;
};

}  // namespace veltro::platform
