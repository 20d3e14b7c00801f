/*
 * Exposes the simulated device as a single HID node at a fixed path while it is plugged in. Open
 * claims the state folder, starts a device session and returns a connection tied to the device's
 * current generation. The connection forwards reads and writes to the device; when one fails, it
 * sets its last error from the device's plug state, its generation and the cancel token. A replug
 * that changes the generation makes older connections fail as disconnected.
 */
#include "sim/sim_hid_backend.h"

#include <filesystem>

#include "device/hid_transport.h"
#include "device/utf8_path.h"

namespace veltro::sim {

namespace {

class SimConnection : public HidConnection {
  public:
    SimConnection(SimulatedDevice& device, std::uint64_t generation)
        : device(device), generation(generation) {}
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int) override {
        // Failed always returns false, so the result is the device's own. Failed only sets
        // lastError, which a successful call leaves unchanged.
        return device.HostWrite(report, length, transferred, generation) || Failed();
    }
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred, int timeoutMs,
              const CancelToken& cancel) override {
        return device.HostRead(report, capacity, transferred, timeoutMs, generation, cancel) ||
               Failed(cancel);
    }
    HidIoError LastError() const override { return lastError; }

  private:
    // The simulated link fails a call only because the device went away, the host gave up or
    // nothing came in time.
    bool Failed(const CancelToken& cancel = {}) {
        // Checked in this order, so a device that went away is reported as disconnected even when
        // the host had also cancelled.
        const bool gone = !device.IsPlugged() || device.Generation() != generation;
        if (gone) {
            lastError = {HidIoErrorKind::Disconnected, "simulated device unplugged"};
        } else if (cancel.stop_requested()) {
            lastError = {HidIoErrorKind::Cancelled, {}};
        } else {
            lastError = {HidIoErrorKind::Timeout, {}};
        }
        return false;
    }

    HidIoError lastError;
    SimulatedDevice& device;
    std::uint64_t generation;
};

// One folder reached by several paths (relative, through a link) is one device.
std::string CanonicalName(const std::filesystem::path& dir) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(dir, error);
    // canonical fails on a folder that does not exist; the name then comes from the absolute path
    // with . and .. removed.
    return error ? Utf8FromPath(std::filesystem::absolute(dir, error).lexically_normal())
                 : Utf8FromPath(canonical);
}

}  // namespace

SimHidBackend::SimHidBackend(SimStateFolder& folder)
    : device(folder.Device()), folder(&folder), folderName(CanonicalName(folder.Dir())) {}

std::vector<HidInterfaceInfo> SimHidBackend::Enumerate() {
    if (!device.IsPlugged()) return {};
    HidInterfaceInfo info{kSimDevicePath, kVendorId, kProductId};
    info.stateFolder = folderName;
    return {info};
}

std::unique_ptr<HidConnection> SimHidBackend::Open(const std::string& path, HidOpenError* error) {
    if (path != kSimDevicePath || !device.IsPlugged()) {
        if (error) *error = {HidOpenErrorKind::NotFound};
        return nullptr;
    }
    if (folder) {
        // The folder is claimed before the session opens, so a refused claim leaves the device
        // untouched.
        const HidOpenError claim = folder->Claim();
        if (claim.kind != HidOpenErrorKind::None) {
            if (error) *error = claim;
            return nullptr;
        }
    }
    device.OpenSession();
    return std::make_unique<SimConnection>(device, device.Generation());
}

DeviceEvent SimulatedHidEvent(bool arrival) {
    DeviceEvent event;
    event.arrival = arrival;
    event.subsystem = DeviceSubsystem::Hidraw;
    event.path = kSimDevicePath;
    event.vendorId = kVendorId;
    event.productId = kProductId;
    return event;
}

}  // namespace veltro::sim
