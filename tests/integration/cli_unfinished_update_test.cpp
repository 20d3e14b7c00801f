// veltro-cli killed in the middle of an update: the record it left in the user's state folder
// outlives it, so the next run shows the device as unfinished until an update ends on it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integration/cli_sim_device.h"
#include "integration/update_rig.h"

extern char** environ;

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

// Starts the command-line program with its output thrown away; its process id, or -1.
pid_t StartCli(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{CliProgram().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The records of unfinished updates in the folder; the temporary files they are written to
// begin with a dot.
std::vector<std::string> Records(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("unfinished-update-", 0) == 0) names.push_back(name);
    }
    return names;
}

// Waits, with a bound, for a record to appear in a folder that exists: woken by the folder's own
// events (the program writes the record under another name and renames it into place).
bool WaitForRecord(const fs::path& folder, std::chrono::seconds bound) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0) return false;
    const bool watching = ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool found = !Records(folder).empty();
    while (watching && !found) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
            std::array<char, 4096> events{};
            [[maybe_unused]] const ssize_t n = ::read(watch, events.data(), events.size());
        }
        found = !Records(folder).empty();
    }
    ::close(watch);
    return found;
}

// Sets one value of the simulated device's configuration, e.g. ("timing", "reportDelayUs").
void Configure(const SimDevice& device, const char* group, const char* key,
               const nlohmann::json& value) {
    const std::string path = device.folder + "/device.json";
    nlohmann::json config = nlohmann::json::parse(std::ifstream(path));
    config[group][key] = value;
    std::ofstream(path) << config.dump();
}

void SetReportDelay(const SimDevice& device, unsigned us) {
    Configure(device, "timing", "reportDelayUs", us);
}

nlohmann::json InfoJson(const SimDevice& device, const std::string& folder = {}) {
    const CliRun run =
        RunCli("--sim '" + (folder.empty() ? device.folder : folder) + "' --json info");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return nlohmann::json::parse(run.output, nullptr, false);
}

TEST(CliUnfinishedUpdate, AKilledProgramLeavesTheDeviceUnfinishedUntilAnUpdateEnds) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    const char* state = std::getenv("XDG_STATE_HOME");
    ASSERT_NE(state, nullptr) << "the tests give every test a state folder of its own";
    const fs::path records = fs::path(state) / "veltro";
    SimDevice device;
    ASSERT_TRUE(device.Make());
    EXPECT_EQ(InfoJson(device)["updateInterrupted"], false);
    EXPECT_EQ(InfoJson(device)["interruptedRecordKey"], nullptr);
    const std::string file = device.work->PathFor("update.vup");
    ASSERT_TRUE(WriteUpdateFile(file, Area3Only(256 * 1024)));
    // 4096 reports of 5 ms: the program is still writing long after its record is on disk.
    SetReportDelay(device, 5000);

    // The folder the record is written into, made first so that its events can be watched.
    fs::create_directories(records);
    const pid_t pid = StartCli({"--sim", device.folder, "--yes", "update", file});
    ASSERT_GT(pid, 0);
    const bool begun = WaitForRecord(records, std::chrono::seconds(60));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(begun) << "the update never began writing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the update ended before it was killed";
    SetReportDelay(device, 0);

    const CliRun plain = RunCli(device.Sim() + "info");
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find("数据更新服务   连接成功！   当前版本：上次更新未完成"),
              std::string::npos)
        << plain.output;
    EXPECT_NE(plain.output.find("The last update of this device did not finish"), std::string::npos)
        << plain.output;
    const nlohmann::json unfinished = InfoJson(device);
    EXPECT_EQ(unfinished["updateInterrupted"], true);
    EXPECT_EQ(unfinished["interruptedRecordKey"], "device-folder");
    EXPECT_EQ(unfinished["device"]["dataVersion"], 0) << "no version for half-written data";

    const CliRun rerun = RunCli(device.Sim() + "--yes update '" + file + "'");
    ASSERT_EQ(rerun.exitCode, 0) << rerun.output;
    EXPECT_TRUE(Records(records).empty());
    const nlohmann::json repaired = InfoJson(device);
    EXPECT_EQ(repaired["updateInterrupted"], false);
    EXPECT_EQ(repaired["caption"], "数据更新服务   连接成功！   当前版本：20231114");
    EXPECT_EQ(repaired["device"]["dataVersion"], kNewDataVersion);
}

// Every simulated device is a folder of its own, and so is its record: an update left unfinished
// on one marks that one alone, whatever path names its folder, and an update that ends on
// another leaves the record where it is.
TEST(CliUnfinishedUpdate, EachSimulatedDeviceHasARecordOfItsOwn) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice interrupted;
    SimDevice other;
    ASSERT_TRUE(interrupted.Make());
    ASSERT_TRUE(other.Make());
    const std::string file = interrupted.work->PathFor("update.vup");
    ASSERT_TRUE(WriteUpdateFile(file, Area3Only(4096)));
    Configure(interrupted, "faults", "failWrite", 1);
    const CliRun refused = RunCli(interrupted.Sim() + "--yes update '" + file + "'");
    ASSERT_EQ(refused.exitCode, 1) << refused.output;
    Configure(interrupted, "faults", "failWrite", 0);

    const std::string link = interrupted.work->PathFor("link");
    fs::create_directory_symlink(interrupted.folder, link);
    for (const std::string& folder : {interrupted.folder, link}) {
        const nlohmann::json info = InfoJson(interrupted, folder);
        EXPECT_EQ(info["updateInterrupted"], true) << folder;
        EXPECT_EQ(info["interruptedRecordKey"], "device-folder") << folder;
        EXPECT_EQ(info["device"]["dataVersion"], 0) << folder;
    }
    const nlohmann::json current = InfoJson(other);
    EXPECT_EQ(current["updateInterrupted"], false);
    EXPECT_EQ(current["interruptedRecordKey"], nullptr);
    EXPECT_EQ(current["caption"], "数据更新服务   连接成功！   当前版本：20130622");

    const CliRun updated = RunCli(other.Sim() + "--yes update '" + file + "'");
    ASSERT_EQ(updated.exitCode, 0) << updated.output;
    EXPECT_EQ(InfoJson(other)["device"]["dataVersion"], kNewDataVersion);
    EXPECT_EQ(InfoJson(interrupted)["interruptedRecordKey"], "device-folder")
        << "another device's update ended, not this one's";
}

// A device that is there and silent from the first command of the connection may be inside a
// transfer that an earlier program left half done: the command line says to plug it in again.
TEST(CliUnfinishedUpdate, ASilentDeviceIsToldToBePluggedAgain) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice device;
    ASSERT_TRUE(device.Make());
    Configure(device, "faults", "stalled", true);
    const CliRun run = RunCli(device.Sim() + "--json probe");
    EXPECT_EQ(run.exitCode, 1);
    const nlohmann::json out = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << run.output;
    EXPECT_EQ(out["error"], "The device did not answer the version query.");
    EXPECT_NE(out["detail"].get<std::string>().find("unplug the device and plug it in again"),
              std::string::npos)
        << out["detail"];
}

}  // namespace
}  // namespace veltro::test
