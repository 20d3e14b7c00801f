// Cancellation on the real backend: a wait on the hidraw node ends as soon as its operation is
// cancelled, in-process and in veltro-cli under a signal; a reader that falls behind loses
// reports as on hidraw, without holding up the device; and what the eject command tells of a
// disk's USB device on the emulated system.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "device/command_frame.h"
#include "device/device_link.h"
#include "device/hid_transport.h"
#include "hidraw/emulated_device.h"
#include "hidraw/hidraw_rig.h"
#include "platform/temp_dir.h"
#include "support/signalled_child.h"
#include "support/sim_link.h"

namespace veltro::test {
namespace {

using std::chrono::seconds;

using HidrawCancel = HidrawTest;

// A minute: a wait that ends well within kEndBound was ended by its cancellation.
constexpr int kLongWaitMs = 60000;
constexpr seconds kEndBound{30};
constexpr int kEventBoundMs = 60000;

sim::SimConfig Stalled() {
    sim::SimConfig config;
    config.faults.stalled = true;
    return config;
}

// The reply wait is cancelled while it waits on the node, and the next wait on the same handle
// starts clean: what woke the cancelled one does not end the next one too.
TEST_F(HidrawCancel, CancellingEndsAReplyWaitOnTheNodeAndTheNextWaitStartsClean) {
    HidrawBridge bridge(Stalled());
    platform::HidapiBackend backend;
    DeviceLink hid(backend, kLongWaitMs);
    ASSERT_TRUE(hid.FindAndOpen());
    for (std::uint32_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        CancelSource operation;
        const DeviceLink::OperationScope scope(hid, operation.get_token());
        hid.io.SetWaitMs(kLongWaitMs);
        auto pending = std::async(std::launch::async, [&] { return hid.GetVersion(); });
        // The frame has reached the device: the host is at its reply wait.
        ASSERT_TRUE(bridge.WaitForHostReports(round, kEventBoundMs));
        operation.request_stop();
        ASSERT_EQ(pending.wait_for(kEndBound), std::future_status::ready);
        EXPECT_EQ(pending.get(), kNoValidReply);
        EXPECT_EQ(hid.LastFault().kind, LinkFaultKind::Cancelled);
        EXPECT_EQ(hid.LastFault().io.kind, HidIoErrorKind::Cancelled);
    }
    // A fresh operation on a device that is still silent waits out its own bound.
    const DeviceLink::OperationScope fresh(hid, CancelSource().get_token());
    hid.io.SetWaitMs(200);
    EXPECT_EQ(hid.GetVersion(), kNoValidReply);
    EXPECT_EQ(hid.LastFault().kind, LinkFaultKind::NoReply);
    EXPECT_EQ(hid.LastFault().io.kind, HidIoErrorKind::Timeout);
    // And one that answers is heard.
    bridge.device.SetFaults({});
    hid.io.SetWaitMs(kHidrawWaitMs);
    EXPECT_EQ(hid.GetVersion(), 1011);
}

// hidraw keeps 64 reports for an open that does not read and drops the rest; it never makes the
// device wait. Hundreds of replies left unread must neither stall the link nor its teardown, and
// once the host has read what was kept, the next command is answered.
TEST_F(HidrawCancel, RepliesLeftUnreadAreDroppedAsOnHidraw) {
    constexpr std::uint32_t kQueries = 400;
    HidrawBridge bridge;
    platform::HidapiBackend backend;
    HidOpenError error;
    const auto connection = backend.Open(kHidrawNode, &error);
    ASSERT_NE(connection, nullptr);
    const Report query = BuildCommandReport(
        CommandFrame::Make(CMD_GET_VERSION, settings::kGuard1, settings::kGuard2, 0, 0, 0));
    for (std::uint32_t i = 0; i < kQueries; ++i) {
        std::uint32_t written = 0;
        ASSERT_TRUE(connection->Write(query.data(), query.size(), &written, kHidrawWaitMs)) << i;
    }
    ASSERT_TRUE(bridge.WaitForDeviceReports(kQueries, kEventBoundMs));
    EXPECT_EQ(bridge.ReportsQueued(), 64u);
    EXPECT_EQ(bridge.ReportsDropped(), kQueries - 64);

    // What was kept is there to be read, reply after reply.
    Report reply{};
    for (std::uint32_t i = 0; i < bridge.ReportsQueued(); ++i) {
        std::uint32_t read = 0;
        ASSERT_TRUE(connection->Read(reply.data(), reply.size(), &read, kHidrawWaitMs, {}))
            << i << ": " << DescribeHidIoError(connection->LastError());
        EXPECT_TRUE(ValidateReply(reply.data(), read, true, nullptr)) << i;
    }
    std::uint32_t read = 0;
    EXPECT_FALSE(connection->Read(reply.data(), reply.size(), &read, 0, {}));

    std::uint32_t written = 0;
    ASSERT_TRUE(connection->Write(query.data(), query.size(), &written, kHidrawWaitMs));
    ASSERT_TRUE(connection->Read(reply.data(), reply.size(), &read, kHidrawWaitMs, {}));
    CommandFrame frame;
    ASSERT_TRUE(ValidateReply(reply.data(), read, true, &frame));
    EXPECT_EQ(frame.param2, 1011u);
}

struct SignalCase {
    const char* name;
    sim::SimConfig config;
    std::vector<std::string> args;
    std::uint32_t startedAfterFrames;  // the run is in its wait once the device has this many
    const char* neverSaid;             // what only a run that was not cut short says
    int signal;
};

// veltro-cli on the node: a signal ends a long dump or a wait for a reply that never comes at
// once, as cancelled, with the shell's status for the signal. Afterwards the emulated device,
// with whatever the run left unread, goes away as it should.
TEST_F(HidrawCancel, ASignalEndsTheCommandLineAtOnceAsCancelled) {
    sim::SimConfig slowLink;
    slowLink.timing.reportDelayUs = 5000;  // 4000 blocks take two minutes
    const std::vector<std::string> dump{"dump", "--selector", "1",   "--block",
                                        "0",    "--count",    "4000"};
    const SignalCase cases[] = {
        {"dump, Ctrl-C", slowLink, dump, 5, "000f9ff0  ", SIGINT},
        {"dump, SIGTERM", slowLink, dump, 5, "000f9ff0  ", SIGTERM},
        {"probe of a silent device, Ctrl-C", Stalled(), {"probe"}, 1, "did not answer", SIGINT},
        {"probe of a silent device, SIGTERM", Stalled(), {"probe"}, 1, "did not answer", SIGTERM},
    };
    const auto work = platform::TempDir::Create();
    ASSERT_TRUE(work.has_value());
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        HidrawBridge bridge(c.config);
        std::vector<std::string> argv{VELTRO_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SignalledChild run(argv, {"VELTRO_HID_WAIT_MS=" + std::to_string(kLongWaitMs)},
                           work->PathFor("output"));
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(bridge.WaitForHostReports(c.startedAfterFrames, kEventBoundMs)) << run.Output();

        run.Signal(c.signal);

        EXPECT_EQ(run.ExitCode(kEndBound), 128 + c.signal) << run.Output();
        const std::string said = run.Output();
        EXPECT_NE(said.find("cancelled"), std::string::npos) << said;
        EXPECT_EQ(said.find(c.neverSaid), std::string::npos) << said;
    }
}

// A disk of the device's vendor on the device's own USB device, and one on another USB device.
std::string TwoDisksRecord() {
    const std::string own = std::string(kUsbDevicePath).substr(4);
    const std::string other = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    const auto disk = [](const std::string& scsi, const char* name) {
        return "P: " + scsi +
               "\nE: SUBSYSTEM=scsi\nE: DEVTYPE=scsi_device\nA: vendor=teluvix\n\n"
               "P: " +
               scsi + "/block/" + name + "\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\n" +
               "A: removable=1\nL: device=../../../" + scsi.substr(scsi.rfind('/') + 1) + "\n\n";
    };
    return disk(own + "/1-1:1.1/host6/target6:0:0/6:0:0:0", "sdv") + "P: " + other +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=0951\nA: idProduct=1666\n\n" +
           disk(other + "/1-2:1.0/host7/target7:0:0/7:0:0:0", "sdw");
}

// The pass goes by the vendor name, so both disks count as the device's; --json tells which of
// them really sits on the USB device of the device's HID node. Nothing is ejected: the system bus
// it is given does not exist.
TEST_F(HidrawCancel, EjectTellsWhetherADiskSharesTheUsbDeviceOfTheHidNode) {
    HidrawBridge bridge;
    bridge.AddRecord(TwoDisksRecord());
    const auto work = platform::TempDir::Create();
    ASSERT_TRUE(work.has_value());
    SignalledChild run({VELTRO_CLI, "--json", "eject"},
                       {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/veltro-bus"},
                       work->PathFor("output"));
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.ExitCode(kEndBound), 1) << run.Output();  // no eject could be made

    const auto document = nlohmann::json::parse(run.Output(), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << run.Output();
    std::map<std::string, nlohmann::json> disks;
    for (const auto& disk : document["disks"]) disks[disk["disk"].get<std::string>()] = disk;
    ASSERT_EQ(disks.count("sdv"), 1u) << run.Output();
    ASSERT_EQ(disks.count("sdw"), 1u) << run.Output();
    EXPECT_EQ(disks["sdv"]["deviceDisk"], true);
    EXPECT_EQ(disks["sdv"]["sameUsbDeviceAsHid"], true);
    EXPECT_EQ(disks["sdw"]["deviceDisk"], true);
    EXPECT_EQ(disks["sdw"]["sameUsbDeviceAsHid"], false);
}

}  // namespace
}  // namespace veltro::test
