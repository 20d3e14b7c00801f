// The main window's controller on the emulated device through hidapi and libudev: identification,
// a configuration and an update end to end, and a device pulled and plugged in again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "hidraw/child_process.h"
#include "hidraw/hidraw_rig.h"
#include "identity/config_form.h"
#include "integration/update_rig.h"
#include "platform/linux/udev_monitor.h"

namespace veltro::test {
namespace {

using HidrawWindow = HidrawTest;

constexpr std::uint32_t kSettingsBlock = 0x110;
constexpr std::uint32_t kFixedArea3 = 0x2DE000;
const std::string kFactoryCaption = std::string(kCaptionIdentifiedPrefix) + "20130622";

TEST_F(HidrawWindow, IdentifiesTheDeviceAndWritesItsSettings) {
    WindowOnHidraw window;
    window.StartAndIdentify();
    ASSERT_EQ(window.view.Caption(), kFactoryCaption);
    EXPECT_TRUE(window.view.Shown().configureEnabled);

    window.view.configDialog = [](ConfigForm& form) {
        // Moved in whole: assigning the literal trips a false -Wrestrict of g++ 12 at -O3.
        form.TimeZone().text = std::string("9");
        return form.Accept().empty();
    };
    window.controller->Configure();
    window.host.RunPosted();  // the device's answer to the write
    ASSERT_EQ(window.view.messages.size(), 1u);
    EXPECT_EQ(window.view.messages[0].text, "配置成功！");
    const auto param = window.bridge.device.Memory(kSelectorParam);
    const Block written = window.controller->Device().settingsBlock;
    EXPECT_TRUE(
        std::equal(written.begin(), written.end(), param.begin() + kSettingsBlock * kBlockSize))
        << "the device holds the record the window wrote";
    EXPECT_EQ(param[kSettingsBlock * kBlockSize + 10], 9) << "time zone of a short-72 record";
}

TEST_F(HidrawWindow, UpdatesFromASmallFile) {
    WindowOnHidraw window;
    window.StartAndIdentify();
    ASSERT_EQ(window.view.Caption(), kFactoryCaption);
    const UpdateFileContents contents = Area3Only(3000);
    TempFile file("vup");
    ASSERT_TRUE(WriteUpdateFile(file.path, contents));
    window.controller->FilesDropped({file.path});

    window.controller->StartUpdate();
    ASSERT_TRUE(window.PumpUntilUpdateEnds());
    ASSERT_EQ(window.view.messages.size(), 1u);
    EXPECT_EQ(window.view.messages[0].text, "更新成功！");
    const auto data = window.bridge.device.Memory(kSelectorData);
    EXPECT_TRUE(
        std::equal(contents.area3.begin(), contents.area3.end(), data.begin() + kFixedArea3));
    window.host.Advance(kIdentifyDelayMs);
    EXPECT_EQ(window.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20231114");
}

// Pulls the device and plugs it in again, handing the window what the monitor saw.
void ExpectReplugSeenAndIdentifiedAgain() {
    WindowOnHidraw window;
    MonitorLog log;
    platform::UdevMonitor monitor;
    ASSERT_TRUE(monitor.Start(log.Sink()));
    window.StartAndIdentify();
    ASSERT_EQ(window.view.Caption(), kFactoryCaption);

    window.bridge.Unplug();
    const auto removal = log.Take(false, kHidrawNode, kHidrawWaitMs);
    ASSERT_TRUE(removal.has_value()) << "no removal of " << kHidrawNode;
    EXPECT_EQ(removal->subsystem, DeviceSubsystem::Hidraw);
    EXPECT_EQ(removal->vendorId, kVendorId) << "remembered from when the node was there";
    EXPECT_EQ(removal->productId, kProductId);
    window.controller->DeviceChanged(*removal);
    EXPECT_FALSE(window.controller->IsConnected());
    EXPECT_EQ(window.view.Caption(), kCaptionNotConnected);

    window.bridge.Plug();
    const auto arrival = log.Take(true, kHidrawNode, kHidrawWaitMs);
    ASSERT_TRUE(arrival.has_value()) << "no arrival of " << kHidrawNode;
    EXPECT_EQ(arrival->subsystem, DeviceSubsystem::Hidraw);
    EXPECT_EQ(arrival->vendorId, kVendorId);
    EXPECT_EQ(arrival->productId, kProductId);
    window.controller->DeviceChanged(*arrival);
    window.host.RunPosted();  // the device's answer to the open
    EXPECT_TRUE(window.controller->IsConnected());
    window.host.Advance(kIdentifyDelayMs);
    EXPECT_EQ(window.view.Caption(), kFactoryCaption);
}

// Without udevd the monitor listens to the kernel's own uevents.
TEST_F(HidrawWindow, ReplugSeenFromKernelUeventsAndIdentifiedAgain) {
    if (::access("/run/udev/control", F_OK) == 0) GTEST_SKIP() << "udevd runs here";
    ExpectReplugSeenAndIdentifiedAgain();
}

// With udevd the monitor listens to udevd's messages instead. Shown where this program may run
// itself in a mount namespace of its own whose /run holds udevd's control socket; the machine's
// own /run is never touched.
constexpr const char* kPrivateRunMark = "VELTRO_HIDRAW_PRIVATE_RUN";
constexpr const char* kPrivateRunScript =
    "mount -t tmpfs tmpfs /run && mkdir /run/udev && : > /run/udev/control || exit 77; "
    "export VELTRO_HIDRAW_PRIVATE_RUN=1; exec \"$0\" \"$@\"";

TEST_F(HidrawWindow, ReplugSeenFromUdevMessagesAndIdentifiedAgain) {
    if (std::getenv(kPrivateRunMark)) {
        ASSERT_EQ(::access("/run/udev/control", F_OK), 0);
        ExpectReplugSeenAndIdentifiedAgain();
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace with a private /run needs root";
    const std::string self = SelfPath();
    const ChildResult child =
        RunChild({"unshare", "--mount", "sh", "-c", kPrivateRunScript, self,
                  "--gtest_filter=HidrawWindow.ReplugSeenFromUdevMessagesAndIdentifiedAgain"});
    if (child.exitCode == 77 || child.output.find("unshare failed") != std::string::npos) {
        GTEST_SKIP() << "no private mount namespace here: " << child.output;
    }
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

}  // namespace
}  // namespace veltro::test
