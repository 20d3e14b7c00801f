/*
 * Checks the pure parts of the Linux device monitor: parsing a HID_ID value, sorting a uevent into
 * a kind, and turning kinds into DeviceEvents while remembering each hidraw node's IDs until the
 * node goes. It then runs a real UdevMonitor. EventLog gathers what the monitor's thread delivers
 * under a mutex and lets a test wait for one path. The live tests skip themselves where no monitor
 * can be made or no uevent triggered.
 */
#include "platform/linux/udev_monitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace veltro::platform {
namespace {

struct HidIdCase {
    const char* text;
    std::optional<HidIds> expected;
};

// Three colon-separated hexadecimal fields in either letter case, short fields allowed. Bus,
// vendor and product must each fit 16 bits; a prefix, sign, blank, trailing newline, or a missing
// or extra field is refused.
TEST(ParseHidId, ReadsVendorAndProductAndRefusesMalformedText) {
    const HidIdCase cases[] = {
        {"0003:00000416:0000B500", HidIds{0x0416, 0xB500}},
        {"0003:00000416:0000b500", HidIds{0x0416, 0xB500}},
        {"0005:0000046D:0000B01A", HidIds{0x046D, 0xB01A}},  // Bluetooth bus
        {"3:416:B500", HidIds{0x0416, 0xB500}},
        {"0003:0000FFFF:00000000", HidIds{0xFFFF, 0x0000}},
        {"", std::nullopt},
        {"0003:00000416", std::nullopt},
        {"0003:00000416:0000B500:0001", std::nullopt},
        {"0003::0000B500", std::nullopt},
        {"0003:00000416:", std::nullopt},
        {"0003:00010416:0000B500", std::nullopt},  // does not fit 16 bits
        {"0003:00000416:0001B500", std::nullopt},
        {"00010003:00000416:0000B500", std::nullopt},
        {"0003:0x0416:0000B500", std::nullopt},
        {"0003:00000416:0000B50G", std::nullopt},
        {"0003: 00000416:0000B500", std::nullopt},
        {"0003:00000416:0000B500\n", std::nullopt},
        {"0003:-0000416:0000B500", std::nullopt},
        {"0003:100000000416:0000B500", std::nullopt},  // overflows 32 bits
    };
    for (const HidIdCase& c : cases) {
        EXPECT_EQ(ParseHidId(c.text), c.expected) << '"' << c.text << '"';
    }
}

struct UeventCase {
    const char* subsystem;
    const char* action;
    std::optional<UeventKind> expected;
};

// Matching is exact and case-sensitive. Only hidraw add, hidraw remove and block add give a kind;
// every other pair gives nullopt.
TEST(ClassifyUevent, FollowsHidrawComingAndGoingAndBlockComing) {
    const UeventCase cases[] = {
        {"hidraw", "add", UeventKind::HidArrival},
        {"hidraw", "remove", UeventKind::HidRemoval},
        {"block", "add", UeventKind::VolumeArrival},
        {"block", "remove", std::nullopt},
        {"block", "change", std::nullopt},
        {"hidraw", "change", std::nullopt},
        {"hidraw", "bind", std::nullopt},
        {"hid", "add", std::nullopt},  // the parent, not the node that can be opened
        {"usb", "add", std::nullopt},
        {"usb", "remove", std::nullopt},
        {"", "add", std::nullopt},
        {"hidraw", "", std::nullopt},
        {"HIDRAW", "add", std::nullopt},
    };
    for (const UeventCase& c : cases) {
        EXPECT_EQ(ClassifyUevent(c.subsystem, c.action), c.expected)
            << c.subsystem << ' ' << c.action;
    }
}

// Two distinct ID pairs, so a removal shows whose IDs it reported.
constexpr HidIds kDevice{0x0416, 0xB500};
constexpr HidIds kKeyboard{0x046D, 0xC31C};

TEST(UeventTranslator, HidArrivalCarriesSubsystemPathAndIds) {
    UeventTranslator t;
    const DeviceEvent e = t.Translate(UeventKind::HidArrival, "/dev/hidraw2", kDevice);
    EXPECT_TRUE(e.arrival);
    EXPECT_EQ(e.subsystem, DeviceSubsystem::Hidraw);
    EXPECT_EQ(e.path, "/dev/hidraw2");
    EXPECT_EQ(e.vendorId, 0x0416);
    EXPECT_EQ(e.productId, 0xB500);
}

// The IDs passed in are ignored for a block volume, so both IDs come out 0.
TEST(UeventTranslator, VolumeArrivalCarriesBlockSubsystemAndNoIds) {
    UeventTranslator t;
    const DeviceEvent e = t.Translate(UeventKind::VolumeArrival, "/dev/sdb1", kDevice);
    EXPECT_TRUE(e.arrival);
    EXPECT_EQ(e.subsystem, DeviceSubsystem::Block);
    EXPECT_EQ(e.path, "/dev/sdb1");
    EXPECT_EQ(e.vendorId, 0);
    EXPECT_EQ(e.productId, 0);
}

// Remember fills the same per-path record that a HID arrival does. A removal given no IDs reports
// the recorded ones for its path.
TEST(UeventTranslator, RemovalReportsIdsRememberedFromArrivalOrScan) {
    UeventTranslator t;
    t.Remember("/dev/hidraw0", kKeyboard);
    t.Translate(UeventKind::HidArrival, "/dev/hidraw1", kDevice);

    const DeviceEvent device = t.Translate(UeventKind::HidRemoval, "/dev/hidraw1", std::nullopt);
    EXPECT_FALSE(device.arrival);
    EXPECT_EQ(device.subsystem, DeviceSubsystem::Hidraw);
    EXPECT_EQ(device.path, "/dev/hidraw1");
    EXPECT_EQ((HidIds{device.vendorId, device.productId}), kDevice);

    const DeviceEvent keyboard = t.Translate(UeventKind::HidRemoval, "/dev/hidraw0", std::nullopt);
    EXPECT_EQ((HidIds{keyboard.vendorId, keyboard.productId}), kKeyboard);
}

// A removal deletes the record, so a second removal of the same node carries zeros.
TEST(UeventTranslator, ForgetsANodeOnceItIsRemoved) {
    UeventTranslator t;
    t.Translate(UeventKind::HidArrival, "/dev/hidraw1", kDevice);
    t.Translate(UeventKind::HidRemoval, "/dev/hidraw1", std::nullopt);
    const DeviceEvent again = t.Translate(UeventKind::HidRemoval, "/dev/hidraw1", std::nullopt);
    EXPECT_FALSE(again.arrival);
    EXPECT_EQ(again.vendorId, 0);
    EXPECT_EQ(again.productId, 0);
}

TEST(UeventTranslator, ReusedNodeTakesTheIdsOfTheNewDevice) {
    UeventTranslator t;
    t.Remember("/dev/hidraw0", kKeyboard);
    t.Translate(UeventKind::HidArrival, "/dev/hidraw0", kDevice);
    const DeviceEvent e = t.Translate(UeventKind::HidRemoval, "/dev/hidraw0", std::nullopt);
    EXPECT_EQ((HidIds{e.vendorId, e.productId}), kDevice);
}

// An arrival with no IDs erases the node's record rather than keeping the old one.
TEST(UeventTranslator, ArrivalWithoutIdsDropsWhatWasKnownOfTheNode) {
    UeventTranslator t;
    t.Remember("/dev/hidraw0", kDevice);
    const DeviceEvent arrival = t.Translate(UeventKind::HidArrival, "/dev/hidraw0", std::nullopt);
    EXPECT_EQ(arrival.vendorId, 0);
    const DeviceEvent removal = t.Translate(UeventKind::HidRemoval, "/dev/hidraw0", std::nullopt);
    EXPECT_EQ(removal.vendorId, 0);
    EXPECT_EQ(removal.productId, 0);
}

// A volume arrival leaves the hidraw records alone, even for a path held there.
TEST(UeventTranslator, VolumeEventsLeaveHidNodesAlone) {
    UeventTranslator t;
    t.Remember("/dev/hidraw0", kDevice);
    t.Translate(UeventKind::VolumeArrival, "/dev/hidraw0", std::nullopt);
    const DeviceEvent e = t.Translate(UeventKind::HidRemoval, "/dev/hidraw0", std::nullopt);
    EXPECT_EQ((HidIds{e.vendorId, e.productId}), kDevice);
}

// Collects what the monitor's thread delivers.
class EventLog {
  public:
    // The callback captures this, so the log must outlive the monitor's thread. Each test declares
    // the log before the monitor, so the monitor is destroyed first.
    DeviceMonitor::Callback Sink() {
        return [this](const DeviceEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
            changed.notify_all();
        };
    }

    std::optional<DeviceEvent> WaitFor(const std::string& path, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        std::optional<DeviceEvent> found;
        // The predicate runs before any waiting and again on each notify, rescanning every event.
        // The last matching event wins, and nullopt comes back when bound passes with no match.
        changed.wait_for(lock, bound, [&] {
            for (const DeviceEvent& e : events) {
                if (e.path == path) found = e;
            }
            return found.has_value();
        });
        return found;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DeviceEvent> events;
};

TEST(UdevMonitor, StartsStopsAndRestartsWithoutHanging) {
    EventLog log;
    UdevMonitor monitor;
    if (!monitor.Start(log.Sink())) GTEST_SKIP() << "no netlink uevent monitor can be made here";
    monitor.Stop();
    monitor.Stop();  // a second Stop is harmless
    ASSERT_TRUE(monitor.Start(log.Sink()));
    ASSERT_TRUE(monitor.Start(log.Sink()));  // starting a running monitor restarts it
}

TEST(UdevMonitor, StopWithoutStartAndDestroyWhileRunningAreSafe) {
    UdevMonitor idle;
    idle.Stop();
    auto running = std::make_unique<UdevMonitor>();
    if (!running->Start([](const DeviceEvent&) {})) GTEST_SKIP() << "no netlink uevent monitor";
    // Destroying the monitor while its thread runs must return rather than hang.
    running.reset();
}

// Asks the kernel to announce a block device again and expects it as a volume arrival. Only where
// that disturbs nothing: as root, with no udevd that would re-run its rules on the device.
TEST(UdevMonitor, ReportsAKernelBlockAddAsVolumeArrival) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) GTEST_SKIP() << "triggering a uevent needs root";
    if (::access("/run/udev/control", F_OK) == 0) GTEST_SKIP() << "udevd runs here";
    std::error_code ec;
    fs::directory_iterator blocks("/sys/class/block", ec);
    if (ec || blocks == fs::directory_iterator()) GTEST_SKIP() << "no block device";
    // Takes the first entry the directory iterator yields, in no set order.
    const std::string name = blocks->path().filename().string();

    EventLog log;
    UdevMonitor monitor;
    if (!monitor.Start(log.Sink())) GTEST_SKIP() << "no netlink uevent monitor can be made here";
    {
        // Writing add to a device's uevent file makes the kernel announce it again. The enclosing
        // braces close the stream before the wait.
        std::ofstream trigger("/sys/class/block/" + name + "/uevent");
        trigger << "add";
        if (!trigger.flush()) GTEST_SKIP() << "cannot trigger a uevent for " << name;
    }
    // Bounds a failure only; the event comes in milliseconds.
    const auto event = log.WaitFor("/dev/" + name, std::chrono::seconds(5));
    // The monitor is expected to report the block device as /dev/ plus its sysfs name.
    ASSERT_TRUE(event.has_value()) << "no uevent for /dev/" << name;
    EXPECT_TRUE(event->arrival);
    EXPECT_EQ(event->subsystem, DeviceSubsystem::Block);
}

}  // namespace
}  // namespace veltro::platform
