// Two devices of the same IDs plugged at once: the command line uses the one chosen with
// --device and lists them, and the window keeps to the one it opened.

#include <gtest/gtest.h>
#include <unistd.h>

#include "hidraw/child_process.h"
#include "hidraw/hidraw_rig.h"
#include "hidraw/window_on_nodes.h"
#include "integration/update_rig.h"
#include "platform/linux/udev_monitor.h"

namespace veltro::test {
namespace {

using HidrawSeveralDevices = HidrawTest;

// Both bridges emulate nodes at these two paths, and the expected listings name them in this
// order.
constexpr const char* kFirstNode = "/dev/hidraw0";
constexpr const char* kSecondNode = "/dev/hidraw1";
// The offset into the first device's data memory at which the second test expects the update's
// area3 bytes.
constexpr std::uint32_t kFixedArea3 = 0x2DE000;
// The caption after identification of a device that has not been updated; the second test checks
// that it stays the same while the other device comes and goes.
const std::string kFactoryCaption = std::string(kCaptionIdentifiedPrefix) + "20130622";

// A user with no right to a node that is not opened to all, and no groups that could give one.
const std::vector<std::string> kAsNobody{"setpriv", "--reuid=nobody", "--regid=nogroup",
                                         "--clear-groups"};

// One command-line run: its arguments, the expected exit code and the exact output, and whether
// each bridge must have received any host report; asNobody runs it behind kAsNobody.
struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string said;  // the whole output
    // These flags are compared with whether that bridge's HostWriteLengths is non-empty, so false
    // means not one report reached that device, as when a probe is refused or the devices are only
    // listed.
    bool firstWritten;
    bool secondWritten;
    bool asNobody = false;
};

// An ambiguous probe exits with 2 and prints the usage hint, a node that is not there exits with
// 1, and only the chosen node may receive reports.
TEST_F(HidrawSeveralDevices, TheCommandLineListsThemAndUsesTheOneChosen) {
    const std::vector<Case> cases{
        {"probe, none chosen",
         {"probe"},
         2,
         "veltro-cli: 2 devices (USB 0416:b500) are connected; choose one with --device PATH:\n"
         "  /dev/hidraw0\n  /dev/hidraw1\n"
         "Usage: veltro-cli [OPTIONS] probe\nTry 'veltro-cli --help'.\n",
         false,
         false},
        {"probe, the second chosen",
         {"--device", kSecondNode, "probe"},
         0,
         "firmware version: 1011\ncapacity: 8388608\n",
         false,
         true},
        {"probe, a node that is not there",
         {"--device", "/dev/hidraw7", "probe"},
         1,
         "No device (USB 0416:b500) is connected at /dev/hidraw7.\n",
         false,
         false},
        {"devices",
         {"devices"},
         0,
         "/dev/hidraw0\t0416:b500\tinterface 0\tmay open\n"
         "/dev/hidraw1\t0416:b500\tinterface 0\tmay open\n",
         false,
         false},
        {"devices as JSON",
         {"--json", "devices"},
         0,
         R"({"devices":[{"path":"/dev/hidraw0","vendorId":"0416","productId":"b500",)"
         R"("interface":0,"mayOpen":true},{"path":"/dev/hidraw1","vendorId":"0416",)"
         R"("productId":"b500","interface":0,"mayOpen":true}]})"
         "\n",
         false,
         false},
        // The second node is opened to every user, the first stays root's.
        {"devices, as a user who may open one",
         {"devices"},
         0,
         "/dev/hidraw0\t0416:b500\tinterface 0\tno access\n"
         "/dev/hidraw1\t0416:b500\tinterface 0\tmay open\n",
         false,
         false,
         true},
    };
    // Each case builds fresh bridges, so write counts and node permissions from one case never
    // carry into the next.
    for (const Case& c : cases) {
        // Switching user with setpriv needs root; elsewhere that one case is skipped with a
        // printed note, so the other cases still run.
        if (c.asNobody && ::geteuid() != 0) {
            std::printf("skipped '%s': only root can run the program as another user\n", c.name);
            continue;
        }
        HidrawBridge first;
        // Built from the first bridge with SecondDeviceLayout, so both devices with the same IDs
        // are present at once.
        HidrawBridge second(first, SecondDeviceLayout());
        std::vector<std::string> argv;
        // Only the second node is opened to all users; the first bridge opens just its testbed,
        // which is why the expected listing says no access for /dev/hidraw0.
        if (c.asNobody) {
            first.OpenTestbedToAll();
            second.OpenNodeToAll();
            // The setpriv prefix comes first, so the program path and its arguments are appended
            // after it.
            argv = kAsNobody;
        }
        argv.push_back(VELTRO_CLI);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ChildResult run = RunChild(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ":\n" << run.output;
        // The whole output is compared, including the trailing usage lines and newlines.
        EXPECT_EQ(run.output, c.said) << c.name;
        EXPECT_EQ(!first.HostWriteLengths().empty(), c.firstWritten) << c.name;
        EXPECT_EQ(!second.HostWriteLengths().empty(), c.secondWritten) << c.name;
    }
}

// The window has the first device and updates it; the second one is pulled and plugged again
// meanwhile. Neither event is about the window's node, so the update goes on to its end.
TEST_F(HidrawSeveralDevices, AnotherDeviceComingAndGoingLeavesTheUpdateRunning) {
    HidrawBridge first;
    HidrawBridge second(first, SecondDeviceLayout());
    // The log collects the monitor's events, and Take waits for a removal or an arrival of one
    // given node.
    MonitorLog log;
    platform::UdevMonitor monitor;
    ASSERT_TRUE(monitor.Start(log.Sink()));
    WindowOnNodes window;
    window.StartAndIdentify();
    ASSERT_EQ(window.view.Caption(), kFactoryCaption);
    // Checked before the update: if the second bridge received nothing, identification went to the
    // first device.
    ASSERT_TRUE(second.HostWriteLengths().empty()) << "the first one listed is opened";

    const UpdateFileContents contents = Area3Only(3000);
    TempFile file("vup");
    ASSERT_TRUE(WriteUpdateFile(file.path, contents));
    window.controller->FilesDropped({file.path});
    // Holds the tenth write from now, so the update is stuck inside a write while the second
    // device leaves and returns.
    window.held.HoldWrite(10);
    window.StartUpdate();
    ASSERT_TRUE(window.held.WaitUntilHeld(60000));

    second.Unplug();
    // The removal carries the same vendor ID as the window's device, so only its node path shows
    // that it is not the window's.
    const auto removal = log.Take(false, kSecondNode, kHidrawWaitMs);
    ASSERT_TRUE(removal.has_value()) << "no removal of " << kSecondNode;
    EXPECT_EQ(removal->vendorId, kVendorId);
    // Each event is passed to the controller as the window would pass it; the update still running
    // with the same caption shows it ignored both.
    window.controller->DeviceChanged(*removal);
    second.Plug();
    const auto arrival = log.Take(true, kSecondNode, kHidrawWaitMs);
    ASSERT_TRUE(arrival.has_value()) << "no arrival of " << kSecondNode;
    window.controller->DeviceChanged(*arrival);
    EXPECT_TRUE(window.controller->IsConnected());
    EXPECT_TRUE(window.controller->IsUpdateRunning());
    EXPECT_EQ(window.view.Caption(), kFactoryCaption);

    // Releasing lets the held write reach the node, and Settle drains the device jobs, so the
    // single message is the update's result.
    window.held.Release();
    window.Settle();
    ASSERT_EQ(window.view.messages.size(), 1u);
    EXPECT_EQ(window.view.messages[0].text, "更新成功！");
    const auto data = first.device.Memory(kSelectorData);
    EXPECT_TRUE(
        std::equal(contents.area3.begin(), contents.area3.end(), data.begin() + kFixedArea3));
    // The second bridge got no report in the whole test, not even during the update.
    EXPECT_TRUE(second.HostWriteLengths().empty()) << "the window kept to its device";
}

}  // namespace
}  // namespace veltro::test
