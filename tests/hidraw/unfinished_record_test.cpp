// Two devices of one model plugged at once, the update of the first left unfinished: a device
// that reports a serial number has the record of its update to itself; one that reports none can
// only be known by its model, and its record counts for every device of it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "hidraw/child_process.h"
#include "hidraw/hidraw_rig.h"
#include "integration/update_rig.h"
#include "platform/temp_dir.h"

namespace veltro::test {
namespace {

using HidrawUnfinishedRecord = HidrawTest;

constexpr const char* kFirstNode = "/dev/hidraw0";
constexpr const char* kSecondNode = "/dev/hidraw1";

nlohmann::json Info(const char* node) {
    const ChildResult run = RunChild({VELTRO_CLI, "--device", node, "--json", "info"});
    EXPECT_EQ(run.exitCode, 0) << node << ": " << run.output;
    return nlohmann::json::parse(run.output, nullptr, false);
}

struct Case {
    std::string firstSerial;
    // What info says of each device once the first one's update was left unfinished, and of the
    // first once the second one's update has ended.
    nlohmann::json firstKey;
    nlohmann::json secondKey;
    nlohmann::json firstKeyAfter;
};

// The first device's update is refused at its first write, then the second one is updated.
void LeaveTheFirstUnfinishedThenUpdateTheSecond(const Case& c) {
    std::optional<platform::TempDir> work = platform::TempDir::Create();
    ASSERT_TRUE(work);
    const std::string file = work->PathFor("update.vup");
    ASSERT_TRUE(WriteUpdateFile(file, Area3Only(4096)));
    NodeLayout firstLayout;
    firstLayout.serial = c.firstSerial;
    HidrawBridge first({}, firstLayout);
    HidrawBridge second(first, SecondDeviceLayout());
    sim::SimFaults refuse;
    refuse.failWrite = 1;
    first.device.SetFaults(refuse);
    const ChildResult refused =
        RunChild({VELTRO_CLI, "--device", kFirstNode, "--yes", "update", file});
    ASSERT_EQ(refused.exitCode, 1) << refused.output;
    first.device.SetFaults({});

    const nlohmann::json firstInfo = Info(kFirstNode);
    EXPECT_EQ(firstInfo["updateInterrupted"], true);
    EXPECT_EQ(firstInfo["interruptedRecordKey"], c.firstKey);
    const nlohmann::json secondInfo = Info(kSecondNode);
    EXPECT_EQ(secondInfo["updateInterrupted"], !c.secondKey.is_null());
    EXPECT_EQ(secondInfo["interruptedRecordKey"], c.secondKey);

    const ChildResult updated =
        RunChild({VELTRO_CLI, "--device", kSecondNode, "--yes", "update", file});
    ASSERT_EQ(updated.exitCode, 0) << updated.output;
    EXPECT_EQ(Info(kSecondNode)["interruptedRecordKey"], nullptr);
    EXPECT_EQ(Info(kFirstNode)["interruptedRecordKey"], c.firstKeyAfter);
}

TEST_F(HidrawUnfinishedRecord, ADeviceWithASerialNumberHasItsRecordToItself) {
    LeaveTheFirstUnfinishedThenUpdateTheSecond({"0001", "serial", nullptr, "serial"});
}

// The record of a device without a serial number may be any device's of its model: it counts for
// the second one too, and the first update that ends on either takes it away.
TEST_F(HidrawUnfinishedRecord, ADeviceWithoutOneIsKnownByItsModel) {
    LeaveTheFirstUnfinishedThenUpdateTheSecond({"", "model", "model", nullptr});
}

}  // namespace
}  // namespace veltro::test
