#include "platform/linux/hidapi_backend.h"

#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <optional>

#include "platform/linux/device_lock.h"

namespace veltro::platform {

namespace {

// The largest descriptor the kernel keeps (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kMaxReportDescriptor = 4096;

std::string Narrow(const wchar_t* text) {
    if (text == nullptr) return {};
    std::mbstate_t state{};
    const wchar_t* source = text;
    const std::size_t length = std::wcsrtombs(nullptr, &source, 0, &state);
    if (length == static_cast<std::size_t>(-1)) return {};
    std::string narrow(length, '\0');
    source = text;
    std::wcsrtombs(narrow.data(), &source, length, &state);
    return narrow;
}

// A pulled device shows itself in several ways: a hang-up on the poll before a read (hidapi
// then leaves no error text), ENODEV from a write, EIO from a read of a node that is going away.
// The node's absence settles the doubtful cases.
HidIoErrorKind Classify(int error, const std::string& path) {
    if (error == ENODEV || error == ENXIO || error == ESHUTDOWN) return HidIoErrorKind::Disconnected;
    if (error == ETIMEDOUT) return HidIoErrorKind::Timeout;
    if (::access(path.c_str(), F_OK) != 0) return HidIoErrorKind::Disconnected;
    return HidIoErrorKind::IoError;
}

class HidapiConnection : public HidConnection {
  public:
    HidapiConnection(hid_device* device, std::string path, DeviceLock lock)
        : lock(std::move(lock)), device(device), path(std::move(path)) {}
    ~HidapiConnection() override { hid_close(device); }
    HidapiConnection(const HidapiConnection&) = delete;
    HidapiConnection& operator=(const HidapiConnection&) = delete;

    // hidraw hands a write to the USB core, which bounds it by its own control/interrupt time-out
    // and fails it with ENODEV when the device is pulled; hidapi offers no timed write.
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int) override {
        errno = 0;
        const int n = hid_write(device, report, length);
        if (n < 0) return Fail(errno);
        // hidraw moves a report whole or not at all; anything else is a broken link.
        if (static_cast<std::size_t>(n) != length) {
            return Fail(HidIoErrorKind::ShortReport,
                        "wrote " + std::to_string(n) + " of " + std::to_string(length) + " bytes");
        }
        if (transferred) *transferred = static_cast<std::uint32_t>(n);
        return true;
    }

    // hidraw delivers an unnumbered report without its ID byte; the link expects the 65-byte
    // form with report ID 0 in front, so the payload goes in after it. Each read returns one
    // whole report, so fewer bytes than the payload is not a report of this device.
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred,
              int timeoutMs) override {
        if (capacity < 2) return Fail(HidIoErrorKind::IoError, "report buffer too small");
        errno = 0;
        const int n = hid_read_timeout(device, report + 1, capacity - 1, timeoutMs);
        if (n == 0) return Fail(HidIoErrorKind::Timeout, {});
        if (n < 0) return Fail(errno);
        if (static_cast<std::size_t>(n) != capacity - 1) {
            return Fail(HidIoErrorKind::ShortReport, "read " + std::to_string(n) + " of " +
                                                         std::to_string(capacity - 1) + " bytes");
        }
        report[0] = 0;
        if (transferred) *transferred = static_cast<std::uint32_t>(n) + 1;
        return true;
    }

    HidIoError LastError() const override { return lastError; }

  private:
    bool Fail(HidIoErrorKind kind, std::string text) {
        lastError = {kind, std::move(text)};
        return false;
    }

    // hidapi's own text when it kept one ("Success" when it did not), else errno's.
    bool Fail(int error) {
        const HidIoErrorKind kind = Classify(error, path);
        std::string text = Narrow(hid_error(device));
        if (text.empty() || text == "Success") text = error != 0 ? std::strerror(error) : "";
        return Fail(kind, std::move(text));
    }

    DeviceLock lock;  // let go after the device is closed
    hid_device* device;
    std::string path;
    HidIoError lastError;
};

// The kernel shows a hidraw node's report descriptor in sysfs, readable without opening the node
// (which may be closed to this user, or held by another program).
std::vector<std::uint8_t> ReportDescriptorOf(const std::string& node) {
    const std::string name = node.substr(node.rfind('/') + 1);
    std::ifstream in("/sys/class/hidraw/" + name + "/device/report_descriptor", std::ios::binary);
    std::vector<std::uint8_t> bytes(kMaxReportDescriptor);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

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
        const std::string path = d->path ? d->path : "";
        found.push_back(
            {path, d->vendor_id, d->product_id, d->interface_number, ReportDescriptorOf(path)});
    }
    hid_free_enumeration(list);
    return found;
}

// The lock comes first: a program that is refused never opens the device itself, so it cannot
// take a report meant for the one that uses it.
std::unique_ptr<HidConnection> HidapiBackend::Open(const std::string& path, HidOpenError* error) {
    std::optional<DeviceLock> lock = DeviceLock::Take(path, error);
    if (!lock) return nullptr;
    hid_device* device = hid_open_path(path.c_str());
    if (device) return std::make_unique<HidapiConnection>(device, path, std::move(*lock));
    if (error) {
        // hidapi keeps no errno of its own; ask the node directly why it would not open.
        if (::access(path.c_str(), F_OK) != 0) {
            *error = {HidOpenErrorKind::NotFound};
        } else if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
            *error = {HidOpenErrorKind::AccessDenied};
        } else {
            *error = {HidOpenErrorKind::Other};
        }
    }
    return nullptr;
}

}  // namespace veltro::platform
