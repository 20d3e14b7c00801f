#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "device/device_monitor.h"

struct udev;
struct udev_device;
struct udev_monitor;

namespace veltro::platform {

struct HidIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool operator==(const HidIds&) const = default;
};

// Reads the kernel's HID_ID property, "BUS:VENDOR:PRODUCT" in hex ("0003:00000416:0000B500").
// Anything else, or an ID that does not fit 16 bits, gives nothing.
std::optional<HidIds> ParseHidId(std::string_view hidId);

enum class UeventKind { HidArrival, HidRemoval, VolumeArrival };

// The uevents the window follows: a hidraw node coming or going, a block device coming.
std::optional<UeventKind> ClassifyUevent(std::string_view subsystem, std::string_view action);

// Turns uevents into the port's events. A removal uevent no longer says which device the hidraw
// node belonged to, so the IDs seen when the node appeared are kept until it goes.
class UeventTranslator {
  public:
    void Remember(const std::string& node, HidIds ids);
    // ids: what udev said about the device (only arrivals carry them).
    DeviceEvent Translate(UeventKind kind, const std::string& path, std::optional<HidIds> ids);

  private:
    std::map<std::string, HidIds> hidNodes;
};

// An owned file descriptor.
class ScopedFd {
  public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : fd(fd) {}
    ~ScopedFd() { Reset(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    int Get() const { return fd; }
    bool Valid() const { return fd >= 0; }
    void Reset(int newFd = -1);

  private:
    int fd = -1;
};

struct UdevUnref {
    void operator()(udev* p) const;
    void operator()(udev_monitor* p) const;
};

// Plug and unplug of hidraw nodes and block devices, from libudev's netlink monitor.
//
// Events are delivered on the monitor's own thread; the owner marshals them to the window's
// thread (Host::Post). The callback must not call Stop(). Start() on a running monitor stops it
// first; the destructor stops.
class UdevMonitor : public DeviceMonitor {
  public:
    UdevMonitor() = default;
    ~UdevMonitor() override;
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // False when the netlink monitor or the wake-up descriptor cannot be created.
    bool Start(Callback onEvent) override;
    // Returns once the monitor's thread has ended; no event is delivered after it.
    void Stop() override;

  private:
    bool OpenMonitor();
    void RememberPresentHid();
    void Run();
    void Drain();
    void Handle(udev_device* device);
    void Release();

    std::unique_ptr<udev, UdevUnref> context;
    std::unique_ptr<udev_monitor, UdevUnref> monitor;
    ScopedFd wake;
    std::thread worker;
    Callback onEvent;
    UeventTranslator translator;  // touched only by the monitor's thread once it runs
};

}  // namespace veltro::platform
