// One program at a time per device, on the emulated node: the lock on the node, what a second
// program is told, and that the first one's work goes on undisturbed.

#include <gtest/gtest.h>
#include <unistd.h>

#include "device/hid_cmd.h"
#include "hidraw/child_process.h"
#include "hidraw/hidraw_rig.h"
#include "platform/linux/device_access.h"

namespace veltro::test {
namespace {

using HidrawOneProgram = HidrawTest;

// The process that holds the node is named, as the system knows it.
DeviceHolder ThisProgram() {
    return {"test_hidraw", static_cast<std::int32_t>(::getpid())};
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

}  // namespace
}  // namespace veltro::test
