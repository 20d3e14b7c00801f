// veltro-cli killed with SIGKILL in the middle of an update, on a device that, like a real one,
// sees no close of its node: it stays inside the write, takes the next program's frames for its
// data and answers none of them. The next run advises plugging the device in again; once it is,
// the device shows that its last update did not finish, and the update run again repairs it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "hidraw/child_process.h"
#include "hidraw/hidraw_rig.h"
#include "integration/update_rig.h"
#include "platform/temp_dir.h"

namespace veltro::test {
namespace {

using HidrawKilledHost = HidrawTest;

TEST_F(HidrawKilledHost, TheAdviceThenAReplugAndTheUpdateRunAgainRepairTheDevice) {
    sim::SimConfig config;
    config.keepsTransferAcrossOpens = true;
    // 4096 data reports of 2 ms: the program is still writing long after it is killed.
    config.timing.reportDelayUs = 2000;
    HidrawBridge bridge(config);
    std::optional<platform::TempDir> work = platform::TempDir::Create();
    ASSERT_TRUE(work);
    const std::string file = work->PathFor("update.vup");
    ASSERT_TRUE(WriteUpdateFile(file, Area3Only(256 * 1024)));

    const int pid = StartChild({VELTRO_CLI, "--yes", "update", file});
    ASSERT_GT(pid, 0);
    // Identification takes a dozen reports; the write of area3 is well under way at 300.
    const bool writing = bridge.WaitForHostReports(300, 60000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(writing);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the update ended before it was killed";
    bridge.device.SetTiming({});

    const ChildResult silent = RunChild({VELTRO_CLI, "--json", "info"});
    EXPECT_EQ(silent.exitCode, 1) << silent.output;
    const nlohmann::json advice = nlohmann::json::parse(silent.output, nullptr, false);
    ASSERT_FALSE(advice.is_discarded()) << silent.output;
    EXPECT_EQ(advice["error"], "   未连接硬件！");
    EXPECT_NE(advice["detail"].get<std::string>().find("unplug the device and plug it in again"),
              std::string::npos)
        << advice["detail"];

    bridge.Unplug();
    bridge.Plug();
    const ChildResult unfinished = RunChild({VELTRO_CLI, "info"});
    EXPECT_EQ(unfinished.exitCode, 0) << unfinished.output;
    EXPECT_NE(unfinished.output.find("当前版本：上次更新未完成"), std::string::npos)
        << unfinished.output;

    const ChildResult rerun = RunChild({VELTRO_CLI, "--yes", "update", file});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
    EXPECT_NE(rerun.output.find("更新成功！"), std::string::npos) << rerun.output;
    const ChildResult repaired = RunChild({VELTRO_CLI, "info"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.output;
    EXPECT_NE(repaired.output.find("当前版本：20231114"), std::string::npos) << repaired.output;
}

}  // namespace
}  // namespace veltro::test
