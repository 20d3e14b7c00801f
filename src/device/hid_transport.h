#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "device/hid_backend.h"

namespace veltro {

inline constexpr std::uint16_t kVendorId = 0x0416;
inline constexpr std::uint16_t kProductId = 0xB500;

// True when the lower-cased path contains "vid_0416&pid_b500".
bool IsDevicePath(std::string_view path);
// A hidraw path carries no IDs, so on Linux the IDs that the backend reports decide.
bool IsDeviceInterface(const HidInterfaceInfo& info);
// The device's interface that carries the link: its report descriptor declares the link's
// reports. One the backend could not read the descriptor of is taken on its IDs alone.
bool IsLinkInterface(const HidInterfaceInfo& info);
// The present interfaces that carry the link, in the backend's order.
std::vector<HidInterfaceInfo> ListLinkInterfaces(HidBackend& backend);

// The transport: one open handle on the device's node that carries both directions, each report
// call bounded. One open suffices: on hidraw every open gets its own copy of each input report,
// so a second handle used only for writing would queue copies that nobody reads.
class HidTransport {
  public:
    explicit HidTransport(HidBackend& backend, int waitMs = settings::kHidWaitMs);
    virtual ~HidTransport();
    HidTransport(const HidTransport&) = delete;
    HidTransport& operator=(const HidTransport&) = delete;

    // Opens the first present interface that carries the link and is free. Does not look at
    // any open handle.
    bool FindAndOpen();
    // Opens path when it is present and carries the link (a plugged device announces each of
    // its interfaces; only one of them is the link).
    bool OpenListed(const std::string& path);
    // Opens the node without listing it: nothing is known of it but its path.
    bool OpenPath(const std::string& path);
    bool ReadReport(std::uint8_t* buffer, std::uint32_t* transferred);
    // The wait ends early once cancel is cancelled.
    bool ReadReport(std::uint8_t* buffer, std::uint32_t* transferred, int timeoutMs,
                    const CancelToken& cancel = {});
    bool WriteReport(const std::uint8_t* buffer, std::uint32_t* transferred);
    // A block transfer takes the handle once and moves all its reports on it (ReadOn, WriteOn)
    // instead of looking it up under the lock for every report. A Close meanwhile releases the
    // transport; the transfer ends at its next failed or cancelled report.
    std::shared_ptr<HidConnection> Hold() const;
    bool ReadOn(HidConnection* held, std::uint8_t* buffer, std::uint32_t* transferred,
                int timeoutMs, const CancelToken& cancel = {});
    bool WriteOn(HidConnection* held, const std::uint8_t* buffer, std::uint32_t* transferred);
    void Close();

    bool IsOpen() const;
    // The node that is open; empty when none is.
    std::string Path() const;
    // The interface that is open, as the backend listed it (serial number, state folder); an
    // empty path when none is.
    HidInterfaceInfo Opened() const;
    // Why the last OpenPath failed; lets the front ends explain a missing access right.
    const HidOpenError& LastOpenError() const { return lastOpenError; }
    // Why the last failed ReadReport or WriteReport failed.
    const HidIoError& LastIoError() const { return lastIoError; }
    HidBackend& Backend() { return backend; }
    void SetWaitMs(int ms) { waitMs = ms; }
    int WaitMs() const { return waitMs; }

  private:
    HidBackend& backend;
    int waitMs;
    // The window's thread may close the device (an unplug) while the worker is inside a
    // transfer; a transfer holds its own reference, so the handle outlives the call and the
    // call fails instead of touching a closed handle.
    std::shared_ptr<HidConnection> Handle() const;
    bool Failed(const HidConnection* handle);
    bool OpenInterface(const HidInterfaceInfo& info);
    mutable std::mutex handleMutex;
    std::shared_ptr<HidConnection> handle;
    HidInterfaceInfo handleInfo;
    HidOpenError lastOpenError;
    HidIoError lastIoError;
};

}  // namespace veltro
