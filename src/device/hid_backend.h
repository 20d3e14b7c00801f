#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/cancellation.h"

namespace veltro {

struct HidInterfaceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The USB interface the node belongs to; -1 when the backend cannot tell.
    int interfaceNumber = -1;
    // The interface's HID report descriptor; empty when the backend cannot read it.
    std::vector<std::uint8_t> reportDescriptor{};
    // The USB serial number the device reports, in UTF-8; empty when it reports none.
    std::string serialNumber{};
    // A simulated device's state folder, canonical; empty for hardware.
    std::string stateFolder{};
};

// The program that holds a device another program wants, as far as the system tells it.
struct DeviceHolder {
    std::string program{};  // its name; empty when it cannot be found
    std::int32_t pid = 0;   // 0 when it cannot be found
    bool operator==(const DeviceHolder&) const = default;
};

enum class HidOpenErrorKind {
    None,
    AccessDenied,  // present, but this user may not open it
    NotFound,
    InUse,  // another program holds it: one program at a time uses a device
    Other,
};

struct HidOpenError {
    HidOpenErrorKind kind = HidOpenErrorKind::None;
    DeviceHolder holder{};  // InUse: who holds the device
};

// Why the last report call on a connection failed. The kind lets the link tell a device that
// is slow from one that is gone; the text is the backend's own words, kept for the details.
enum class HidIoErrorKind {
    None,
    Timeout,       // nothing arrived within the time-out
    Disconnected,  // the device is gone
    ShortReport,   // a report arrived, but not whole
    IoError,       // any other failure of the call
    Cancelled,     // the operation's token was cancelled: the host gave up, not the device
};

struct HidIoError {
    HidIoErrorKind kind = HidIoErrorKind::None;
    std::string text;
};

// One open handle on a HID interface. Every call is bounded by its time-out: a device that
// stops answering or is pulled makes the call fail, never hang.
class HidConnection {
  public:
    virtual ~HidConnection() = default;
    // Writes one report; report[0] is the report ID.
    virtual bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
                       int timeoutMs) = 0;
    // Reads one input report into report[0..capacity), report ID first. The wait ends as soon
    // as cancel is cancelled (kind Cancelled), whatever is left of the time-out. A read that
    // brought no bytes succeeds with *transferred 0.
    virtual bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred,
                      int timeoutMs, const CancelToken& cancel) = 0;
    // Why the last failed Write or Read failed; kind None when the backend cannot tell.
    virtual HidIoError LastError() const { return {}; }
};

// The port through which the device link reaches HID hardware: hidapi on Linux, the simulated
// device in tests and demos.
class HidBackend {
  public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
    virtual std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) = 0;
};

}  // namespace veltro
