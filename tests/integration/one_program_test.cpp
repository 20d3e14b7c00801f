// One program at a time on a simulated device's state folder: two programs on one folder would
// overwrite each other's memories when they end. The second one, window or command line, is
// refused with the name of the first and writes nothing; the first one's work is kept.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "integration/cli_run.h"
#include "integration/cli_sim_device.h"
#include "integration/update_rig.h"
#include "platform/device_access.h"
#include "sim/sim_hid_backend.h"
#include "sim/sim_state.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

// This is the byte offset in data.bin where the test expects the area3 bytes written by the
// window's update.
constexpr std::uint32_t kFixedArea3 = 0x2DE000;
// This is the caption the window shows once it has identified the factory-state device.
const std::string kFactoryCaption = std::string(kCaptionIdentifiedPrefix) + "20130622";

// This test program, as the system names the holder of a lock.
DeviceHolder ThisProgram() {
    // /proc/self/comm holds this process's command name. Together with the pid, it must match what
    // the lock reports as the holder.
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return {name, static_cast<std::int32_t>(::getpid())};
}

// Each file of the folder with its bytes: what a second program must leave as it is.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    // Only the folder's top level is read. Two maps are equal only when the file names and every
    // file's bytes match.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename()] = ReadWhole(entry.path());
    }
    return files;
}

// The window's controller on the simulated device of a state folder, opened as the desktop
// program opens it.
struct WindowOnFolder {
    // Each member is built on the one before it: the backend on the folder, the jobs on the
    // backend, and the controller on host, view, disks and jobs. The host then delivers to the
    // controller.
    explicit WindowOnFolder(const std::string& dir) {
        std::string error;
        folder = sim::SimStateFolder::Open(dir, &error);
        EXPECT_NE(folder, nullptr) << error;
        backend = std::make_unique<sim::SimHidBackend>(*folder);
        jobs = std::make_unique<InlineJobs>(*backend);
        controller = std::make_unique<Controller>(host, view, disks, *jobs);
        host.SetClient(controller.get());
    }
    // The controller is dropped first and then the host's pointer to it is cleared, so the host
    // keeps no pointer to a destroyed controller.
    ~WindowOnFolder() {
        controller.reset();
        host.SetClient(nullptr);
    }
    // The posted start is run, then the manual clock is advanced by the identify delay, so
    // identification finishes inside this call.
    void StartAndIdentify() {
        controller->Start();
        host.RunPosted();
        host.Advance(kIdentifyDelayMs);
    }
    bool Save() {
        std::string error;
        const bool saved = folder->Save(&error);
        EXPECT_TRUE(saved) << error;
        return saved;
    }

    std::unique_ptr<sim::SimStateFolder> folder;
    std::unique_ptr<sim::SimHidBackend> backend;
    ManualHost host;
    RecordingView view;
    FakeDisks disks;
    std::unique_ptr<InlineJobs> jobs;
    std::unique_ptr<Controller> controller;
};

TEST(SimFolderOneProgram, ASecondCommandIsRefusedAndTheFirstProgramsUpdateIsKept) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice sim;
    ASSERT_TRUE(sim.Make());
    WindowOnFolder first(sim.folder);
    first.StartAndIdentify();
    ASSERT_EQ(first.view.Caption(), kFactoryCaption);
    const UpdateFileContents contents = Area3Only(3000);
    TempFile file("vup");
    ASSERT_TRUE(WriteUpdateFile(file.path, contents));
    // The snapshot is taken after the window has opened and identified the device, so anything a
    // refused command writes shows up as a difference.
    const auto before = FolderFiles(sim.folder);

    // The refusal names this test program, because the window inside it holds the folder.
    const std::string refusal = platform::InUseText(ThisProgram());
    const struct {
        std::string arguments;
        std::string said;
    } seconds[] = {
        {"probe", refusal + "\n"},
        {"update '" + file.path + "'", refusal + "\n"},
        {"--json probe", nlohmann::ordered_json{{"error", refusal}, {"detail", ""}}.dump() + "\n"},
    };
    for (const auto& second : seconds) {
        SCOPED_TRACE(second.arguments);
        const CliRun run = RunCli(sim.Sim() + second.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.output, second.said);
        EXPECT_TRUE(FolderFiles(sim.folder) == before) << "the second program wrote nothing";
    }

    // The window's update runs only after the refusals, which shows they did not disturb its hold.
    first.controller->FilesDropped({file.path});
    first.controller->StartUpdate();
    first.host.RunPosted();
    ASSERT_EQ(first.view.messages.size(), 1u);
    EXPECT_EQ(first.view.messages[0].text, "更新成功！");
    // The update stays in memory until Save. After saving, data.bin must hold area3 at
    // kFixedArea3.
    ASSERT_TRUE(first.Save());
    const std::string data = ReadWhole(fs::path(sim.folder) / "data.bin");
    ASSERT_GE(data.size(), kFixedArea3 + contents.area3.size());
    EXPECT_TRUE(std::equal(contents.area3.begin(), contents.area3.end(),
                           reinterpret_cast<const std::uint8_t*>(data.data()) + kFixedArea3));
}

TEST(SimFolderOneProgram, ASecondWindowNamesTheFirstAndSavesNothing) {
    SimDevice sim;
    ASSERT_TRUE(sim.work);
    sim.folder = sim.work->PathFor("device");
    std::string error;
    // The folder is opened directly and a DeviceLink opens its device, so this process holds it
    // before the window starts.
    auto held = sim::SimStateFolder::Open(sim.folder, &error);
    ASSERT_NE(held, nullptr) << error;
    sim::SimHidBackend heldBackend(*held);
    DeviceLink first(heldBackend, 30);
    ASSERT_TRUE(first.FindAndOpen());
    {
        // The window is a second opener inside the same process, and it is refused even though the
        // holder is this program.
        WindowOnFolder second(sim.folder);
        second.StartAndIdentify();
        EXPECT_FALSE(second.controller->IsConnected());
        EXPECT_EQ(second.view.Shown().statusLine, "设备正被另一个程序使用：" +
                                                      ThisProgram().program + "（进程号 " +
                                                      std::to_string(::getpid()) + "）");
        // Save reports success for the refused window, but it must write nothing.
        EXPECT_TRUE(second.Save());
    }
    // The holder has not saved yet, so an empty folder shows that the second window wrote nothing.
    // held->Save then fills the folder.
    EXPECT_TRUE(fs::is_empty(sim.folder)) << "the second window saved its factory state over the "
                                             "first one's device";
    ASSERT_TRUE(held->Save(&error)) << error;
    EXPECT_FALSE(fs::is_empty(sim.folder));
}

TEST(CliDevices, TheSimulatedDeviceIsListedAsOneTheUserMayOpen) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    SimDevice sim;
    ASSERT_TRUE(sim.work);
    sim.folder = sim.work->PathFor("device");
    // Make is not called here; only the folder path is set.
    EXPECT_EQ(RunCli(sim.Sim() + "devices", {}, sim.Errors()).output,
              "sim://hid/vid_0416&pid_b500\t0416:b500\tinterface -\tmay open\n");
    EXPECT_EQ(RunCli(sim.Sim() + "--json devices", {}, sim.Errors()).output,
              R"({"devices":[{"path":"sim://hid/vid_0416&pid_b500","vendorId":"0416",)"
              R"("productId":"b500","interface":null,"mayOpen":true}]})"
              "\n");
}

}  // namespace
}  // namespace veltro::test
