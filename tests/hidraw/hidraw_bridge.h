#pragma once

// A USB HID device 0416:b500 and its hidraw node, emulated by umockdev and answered by the
// simulated device. Everything on the host's side is real: hidapi lists /dev/hidraw0, the backend
// opens and polls it, libudev reads sysfs and receives the uevents. Needs the umockdev preload (run
// under umockdev-wrapper). Each write and ioctl crosses umockdev's one thread (a few tenths of a
// millisecond a report): right for tests, wrong for timings.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hidraw/emulated_device.h"
#include "sim/simulated_device.h"

using UMockdevTestbed = struct _UMockdevTestbed;
using UMockdevIoctlBase = struct _UMockdevIoctlBase;
using UMockdevIoctlClient = struct _UMockdevIoctlClient;

namespace veltro::test {

inline constexpr const char* kHidrawNode = "/dev/hidraw0";

class HidrawBridge {
  public:
    // Plugged from the start.
    explicit HidrawBridge(const sim::SimConfig& config = {}, const NodeLayout& layout = {});
    // Another node in the testbed of first (umockdev keeps one per process): another interface
    // of its device, or another device. A node whose device is to stay silent gets a stalled
    // configuration. Goes before first.
    HidrawBridge(HidrawBridge& first, const NodeLayout& layout, const sim::SimConfig& config = {});
    ~HidrawBridge();
    HidrawBridge(const HidrawBridge&) = delete;
    HidrawBridge& operator=(const HidrawBridge&) = delete;

    // False outside umockdev-wrapper: the node and sysfs would not be the emulated ones.
    static bool Available();

    // The node comes first, then the devices and their "add", as the kernel announces a device
    // whose node already exists.
    void Plug();
    // "remove" first (umockdev sends none of its own), then the hang-up every open handle sees,
    // then the devices go.
    void Unplug();
    bool IsPlugged() const;

    // Sends the host an input report of this many bytes, shorter than the descriptor's 64, as a
    // device may; hidraw hands such a report over as it came.
    void SendShortReport(std::size_t length);

    // The testbed's folder is private to its creator. Another user must still see sysfs and the
    // node and reach umockdev, so that only the node's own mode keeps them out, as on a real
    // system.
    void OpenTestbedToAll();
    // The folder that stands in for / under the preload.
    std::string RootDir() const;
    // Adds devices of umockdev's record format beside the emulated one (a disk, another USB
    // device); they stay until the testbed goes.
    void AddRecord(const std::string& record);
    // Lets every user read and write this node (a pty's mode), where the others stay closed to
    // all but root.
    void OpenNodeToAll();
    const std::string& Node() const { return layout.node; }

    // Keeps the host's write of this number (counted from 1) inside its write call until
    // ReleaseHostWrite(), so that something can happen while a write runs.
    void HoldHostWrite(std::uint32_t number);
    // Waits until that write has come and is being held; false at the bound.
    bool WaitUntilWriteHeld(int boundMs);
    void ReleaseHostWrite();
    // Waits until the device has taken this many of the host's reports; false at the bound.
    bool WaitForHostReports(std::uint32_t count, int boundMs);
    // The byte count of every write the host made on the node, in order.
    std::vector<std::size_t> HostWriteLengths() const;
    // Waits until the device has sent this many reports towards the host, whether the host's
    // queue took them or was full and dropped them; false at the bound.
    bool WaitForDeviceReports(std::uint32_t count, int boundMs);
    // Of the device's reports so far: how many the host's queue took, how many it dropped.
    std::uint32_t ReportsQueued() const;
    std::uint32_t ReportsDropped() const;

    sim::SimulatedDevice device;

  private:
    static int OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, HidrawBridge* self);
    static int OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, HidrawBridge* self);
    static void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, HidrawBridge* self);
    void AddDevices();
    void RemoveDevices();
    void PumpDeviceReports();
    void HandToHost(const Report& report);

    void Attach();

    NodeLayout layout;
    UMockdevTestbed* testbed = nullptr;
    bool ownsTestbed = true;
    UMockdevIoctlBase* handler = nullptr;

    // The pty and the device's session: held by the pump while it moves a report.
    std::mutex linkMutex;
    int master = -1;  // the device's end of the pty that stands in for the node
    int slave = -1;   // kept open so that the pty's queue can be flushed
    std::uint64_t generation = 0;
    int hostQueue = 0;  // reports handed to the host that it may not have read yet
    // The open that wrote last. hidraw gives every open its own queue of input reports, the pty
    // has one, so the device's session starts anew when another open begins to write; an open
    // that only holds the node (a lock) or looks at it leaves the session alone.
    std::uint64_t clients = 0;
    std::uint64_t writingClient = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool plugged = false;
    bool stopping = false;
    std::vector<std::size_t> writeLengths;
    std::uint32_t writesBegun = 0;
    std::uint32_t heldWrite = 0;
    std::uint32_t reportsQueued = 0;
    std::uint32_t reportsDropped = 0;
    std::thread pump;
};

}  // namespace veltro::test
