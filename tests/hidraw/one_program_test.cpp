// One program at a time per device, on the emulated node: the lock on the node, what a second
// program is told, and that the first one's work goes on undisturbed.

#include <gtest/gtest.h>
#include <unistd.h>

#include "hidraw/child_process.h"
#include "hidraw/hidraw_rig.h"
#include "hidraw/window_on_nodes.h"
#include "integration/update_rig.h"
#include "platform/device_access.h"
#include "texts/texts.h"

namespace veltro::test {
namespace {

using HidrawOneProgram = HidrawTest;

constexpr std::uint32_t kFixedArea3 = 0x2DE000;
const std::string kFactoryCaption = std::string(kCaptionIdentifiedPrefix) + "20130622";

// The process that holds the node is named as the system knows it: this test program.
DeviceHolder ThisProgram() {
    return {"test_hidraw", static_cast<std::int32_t>(::getpid())};
}

DeviceEvent NodeArrival() {
    DeviceEvent event;
    event.arrival = true;
    event.subsystem = DeviceSubsystem::Hidraw;
    event.path = kHidrawNode;
    event.vendorId = kVendorId;
    event.productId = kProductId;
    return event;
}

TEST_F(HidrawOneProgram, ASecondOpenIsRefusedWithTheHolderUntilTheFirstCloses) {
    HidrawBridge bridge;
    platform::HidapiBackend first;
    platform::HidapiBackend second;
    HidOpenError error;
    auto held = first.Open(kHidrawNode, &error);
    ASSERT_NE(held, nullptr);

    EXPECT_EQ(second.Open(kHidrawNode, &error), nullptr);
    EXPECT_EQ(error.kind, HidOpenErrorKind::InUse);
    EXPECT_EQ(error.holder, ThisProgram());

    held.reset();
    error = {};
    EXPECT_NE(second.Open(kHidrawNode, &error), nullptr) << "the lock goes with the handle";
}

TEST_F(HidrawOneProgram, TheWindowNamesTheProgramThatHasTheDevice) {
    WindowOnHidraw window;
    platform::HidapiBackend other;
    HidOpenError error;
    auto held = other.Open(kHidrawNode, &error);
    ASSERT_NE(held, nullptr);

    window.StartAndIdentify();
    EXPECT_FALSE(window.controller->IsConnected());
    EXPECT_EQ(window.view.Caption(), kCaptionNotConnected);
    EXPECT_EQ(window.view.Shown().statusLine,
              "设备正被另一个程序使用：test_hidraw（进程号 " + std::to_string(::getpid()) + "）");
    EXPECT_TRUE(window.bridge.HostWriteLengths().empty()) << "nothing sent to the device";

    // The other program lets go, and the device is plugged again.
    held.reset();
    window.controller->DeviceChanged(NodeArrival());
    window.host.RunPosted();
    ASSERT_TRUE(window.controller->IsConnected());
    window.host.Advance(kIdentifyDelayMs);
    EXPECT_EQ(window.view.Caption(), kFactoryCaption);
    EXPECT_EQ(window.view.Shown().statusLine, texts::kChooseFile);
}

// The second program is the command line itself; the first is the window, held inside one of
// its writes while the second tries.
TEST_F(HidrawOneProgram, ASecondProgramIsRefusedAtOnceAndTheFirstUpdateGoesOn) {
    HidrawBridge bridge;
    WindowOnNodes window;
    window.StartAndIdentify();
    ASSERT_EQ(window.view.Caption(), kFactoryCaption);
    const UpdateFileContents contents = Area3Only(3000);
    TempFile file("vup");
    ASSERT_TRUE(WriteUpdateFile(file.path, contents));
    window.controller->FilesDropped({file.path});
    window.held.HoldWrite(10);
    window.StartUpdate();
    ASSERT_TRUE(window.held.WaitUntilHeld(60000));
    const std::size_t writesBefore = bridge.HostWriteLengths().size();

    const std::string refusal = platform::InUseText(ThisProgram()) + "\n";
    const std::vector<std::vector<std::string>> seconds{
        {VELTRO_CLI, "probe"},
        {VELTRO_CLI, "update", file.path},
    };
    for (const auto& argv : seconds) {
        const ChildResult second = RunChild(argv);
        EXPECT_EQ(second.exitCode, 1) << argv[1] << ":\n" << second.output;
        EXPECT_TRUE(second.output.ends_with(refusal)) << argv[1] << ":\n" << second.output;
    }
    EXPECT_EQ(bridge.HostWriteLengths().size(), writesBefore) << "the second program sent nothing";

    window.held.Release();
    window.Settle();
    ASSERT_EQ(window.view.messages.size(), 1u);
    EXPECT_EQ(window.view.messages[0].text, "更新成功！");
    const auto data = bridge.device.Memory(kSelectorData);
    EXPECT_TRUE(
        std::equal(contents.area3.begin(), contents.area3.end(), data.begin() + kFixedArea3));
}

}  // namespace
}  // namespace veltro::test
