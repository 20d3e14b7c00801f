// A device that shows more than one HID interface with its IDs: the link is the interface whose
// report descriptor declares 64-byte reports without report IDs, wherever it is listed.

#include <gtest/gtest.h>

#include "device/device_link.h"
#include "hidraw/child_process.h"
#include "hidraw/hidraw_rig.h"
#include "hidraw/window_on_nodes.h"
#include "platform/linux/udev_monitor.h"

namespace veltro::test {
namespace {

using HidrawInterfaces = HidrawTest;

// KeyboardInterfaceLayout puts the keyboard interface at interface 0 and /dev/hidraw0, so it is
// listed before the link interface of SecondInterfaceLayout at interface 1 and /dev/hidraw1.
constexpr const char* kKeyboardNode = "/dev/hidraw0";
constexpr const char* kLinkNode = "/dev/hidraw1";
// The caption the window shows once it has identified the link device; it is checked after the
// first identify and again after the re-plug.
const std::string kFactoryCaption = std::string(kCaptionIdentifiedPrefix) + "20130622";

// The keyboard interface takes reports and never answers, as a wrong interface would.
sim::SimConfig Silent() {
    sim::SimConfig config;
    config.faults.stalled = true;
    return config;
}

// The keyboard bridge makes the testbed, and the link bridge joins it; declared second, the link
// is destroyed first, as the sharing constructor requires.
TEST_F(HidrawInterfaces, TheLinkInterfaceIsOpenedThoughAnotherIsListedFirst) {
    HidrawBridge keyboard(Silent(), KeyboardInterfaceLayout());
    HidrawBridge link(keyboard, SecondInterfaceLayout());
    platform::HidapiBackend backend;
    const auto found = backend.Enumerate();
    // Enumeration lists both nodes in node order, so the interface that must be skipped comes
    // first.
    ASSERT_EQ(found.size(), 2u);
    ASSERT_EQ(found[0].path, kKeyboardNode) << "the other interface comes first";
    EXPECT_EQ(found[0].interfaceNumber, 0);
    EXPECT_TRUE(IsDeviceInterface(found[0]));
    EXPECT_FALSE(IsLinkInterface(found[0]));
    EXPECT_EQ(found[1].path, kLinkNode);
    EXPECT_EQ(found[1].interfaceNumber, 1);
    EXPECT_TRUE(IsLinkInterface(found[1]));

    // FindAndOpen has to pass over found[0] although it is listed first; the empty write log of
    // the keyboard below shows it was not even tried.
    DeviceLink hid(backend, kHidrawWaitMs);
    ASSERT_TRUE(hid.FindAndOpen());
    EXPECT_EQ(hid.io.Path(), kLinkNode);
    // 1011 is the firmware version the simulated device reports, the same one the probe case
    // prints.
    EXPECT_EQ(hid.GetVersion(), 1011);
    EXPECT_TRUE(keyboard.HostWriteLengths().empty()) << "nothing went to the other interface";
}

// One run of the command-line program against a fresh keyboard node, with or without the link node
// beside it.
struct Case {
    const char* name;
    bool linkPresent;
    std::vector<std::string> args;
    int exitCode;
    std::string said;  // the whole output
};

TEST_F(HidrawInterfaces, TheCommandLineSpeaksToTheLinkOrSaysThereIsNone) {
    const std::vector<Case> cases{
        {"probe", true, {"probe"}, 0, "firmware version: 1011\ncapacity: 8388608\n"},
        {"devices", true, {"devices"}, 0, "/dev/hidraw1\t0416:b500\tinterface 1\tmay open\n"},
        {"probe, no link interface",
         false,
         {"probe"},
         1,
         "The device (USB 0416:b500) is connected, but none of its HID interfaces declares the "
         "64-byte reports without report IDs that it is updated through.\n"},
        {"probe, the other interface chosen",
         true,
         {"--device", kKeyboardNode, "probe"},
         1,
         "/dev/hidraw0 is an interface of the device (USB 0416:b500), but not the one it is "
         "updated through (64-byte reports without report IDs); 'veltro-cli devices' lists that "
         "one.\n"},
    };
    // Each case builds its own bridges, so no plug state or write log carries over; the optional
    // link is destroyed before the keyboard at the end of each pass.
    for (const Case& c : cases) {
        HidrawBridge keyboard(Silent(), KeyboardInterfaceLayout());
        std::optional<HidrawBridge> link;
        if (c.linkPresent) link.emplace(keyboard, SecondInterfaceLayout());
        std::vector<std::string> argv{VELTRO_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ChildResult run = RunChild(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ":\n" << run.output;
        EXPECT_EQ(run.output, c.said) << c.name;
        // This holds even in the case that names the keyboard node with --device: the program
        // refuses it without writing to it.
        EXPECT_TRUE(keyboard.HostWriteLengths().empty()) << c.name;
    }
}

TEST_F(HidrawInterfaces, TheWindowOpensTheLinkAndNotAnArrivalOfTheOtherInterface) {
    HidrawBridge keyboard(Silent(), KeyboardInterfaceLayout());
    HidrawBridge link(keyboard, SecondInterfaceLayout());
    MonitorLog log;
    // The monitor receives the uevents that the bridges send through the testbed on Unplug and
    // Plug.
    platform::UdevMonitor monitor;
    ASSERT_TRUE(monitor.Start(log.Sink()));
    WindowOnNodes window;
    window.StartAndIdentify();
    ASSERT_EQ(window.view.Caption(), kFactoryCaption);

    link.Unplug();
    // Unplug sends "remove" before the devices go, so the monitor delivers a removal for the link
    // node.
    const auto removal = log.Take(false, kLinkNode, kHidrawWaitMs);
    ASSERT_TRUE(removal.has_value());
    window.controller->DeviceChanged(*removal);
    EXPECT_EQ(window.view.Caption(), kCaptionNotConnected);

    // The system announces every interface of a device plugged in; the keyboard's comes first.
    DeviceEvent other = *removal;
    // The made-up arrival keeps the removal's other fields and changes only its direction and
    // node.
    other.arrival = true;
    other.path = kKeyboardNode;
    window.controller->DeviceChanged(other);
    window.Settle();
    // An arrival of the keyboard interface must neither connect the window nor send that interface
    // anything.
    EXPECT_FALSE(window.controller->IsConnected());
    EXPECT_TRUE(keyboard.HostWriteLengths().empty());

    link.Plug();
    const auto arrival = log.Take(true, kLinkNode, kHidrawWaitMs);
    ASSERT_TRUE(arrival.has_value());
    window.controller->DeviceChanged(*arrival);
    window.Settle();
    ASSERT_TRUE(window.controller->IsConnected());
    // After it connects, the window identifies the device only once the identify delay has passed,
    // as in StartAndIdentify.
    window.host.Advance(kIdentifyDelayMs);
    window.Settle();
    EXPECT_EQ(window.view.Caption(), kFactoryCaption);
    EXPECT_TRUE(keyboard.HostWriteLengths().empty());
}

}  // namespace
}  // namespace veltro::test
