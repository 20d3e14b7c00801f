#include "platform/linux/hidapi_backend.h"

#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cerrno>

namespace veltro::platform {

namespace {

class HidapiConnection : public HidConnection {
  public:
    explicit HidapiConnection(hid_device* device) : device(device) {}
    ~HidapiConnection() override { hid_close(device); }
    HidapiConnection(const HidapiConnection&) = delete;
    HidapiConnection& operator=(const HidapiConnection&) = delete;

    // hidraw hands a write to the USB core, which bounds it by its own control/interrupt time-out
    // and fails it with ENODEV when the device is pulled; hidapi offers no timed write.
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int) override {
        const int n = hid_write(device, report, length);
        if (n < 0) return false;
        if (transferred) *transferred = static_cast<std::uint32_t>(n);
        return true;
    }

    // hidraw delivers an unnumbered report without its ID byte; the link expects the 65-byte
    // form with report ID 0 in front, so the payload goes in after it.
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred,
              int timeoutMs) override {
        if (capacity < 2) return false;
        const int n = hid_read_timeout(device, report + 1, capacity - 1, timeoutMs);
        if (n <= 0) return false;
        report[0] = 0;
        if (transferred) *transferred = static_cast<std::uint32_t>(n) + 1;
        return true;
    }

  private:
    hid_device* device;
};

}  // namespace

HidapiBackend::HidapiBackend() {
    hid_init();
}

HidapiBackend::~HidapiBackend() {
    hid_exit();
}

std::vector<HidInterfaceInfo> HidapiBackend::Enumerate() {
    std::vector<HidInterfaceInfo> found;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        found.push_back({d->path ? d->path : "", d->vendor_id, d->product_id});
    }
    hid_free_enumeration(list);
    return found;
}

std::unique_ptr<HidConnection> HidapiBackend::Open(const std::string& path, HidOpenError* error) {
    hid_device* device = hid_open_path(path.c_str());
    if (device) return std::make_unique<HidapiConnection>(device);
    if (error) {
        // hidapi keeps no errno of its own; ask the node directly why it would not open.
        if (::access(path.c_str(), F_OK) != 0) {
            *error = HidOpenError::NotFound;
        } else if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
            *error = HidOpenError::AccessDenied;
        } else {
            *error = HidOpenError::Other;
        }
    }
    return nullptr;
}

}  // namespace veltro::platform
