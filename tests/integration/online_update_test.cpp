// The whole road of an update from the network: identification, version check, update button,
// package download, unpacking with an installed archiver, writing, identification again; through
// the window's controller and through the command-line program.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "device/byte_order.h"
#include "identity/device_identity.h"
#include "integration/cli_run.h"
#include "integration/network_rig.h"
#include "sim/sim_state.h"
#include "unit/archive/archive_fixtures.h"
#include "update/update_file_writer.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDemoStamp = 1796083200;  // 2026-12-01
constexpr std::size_t kDemoArea3Size = 2 * 1024 * 1024;

// What the demo's area3 holds: its stamp, then its filler text over and over.
std::vector<std::uint8_t> DemoArea3() {
    std::vector<std::uint8_t> bytes(kDemoArea3Size);
    PutU32LE(bytes.data(), kDemoStamp);
    const std::string filler = "veltro demo area3\n";
    for (std::size_t i = 4; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(filler[i % filler.size()]);
    }
    return bytes;
}

// Index of the first text at or after from that matches; texts.size() when none does.
std::size_t FindText(const std::vector<std::string>& texts, std::size_t from,
                     const std::regex& pattern) {
    while (from < texts.size() && !std::regex_match(texts[from], pattern)) ++from;
    return from;
}

TEST(OnlineUpdate, ThroughTheWindowFromIdentificationToTheNewDataVersion) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    if (const std::string unpublished = rig.PublishDemo(); !unpublished.empty()) {
        GTEST_SKIP() << unpublished;
    }

    rig.StartAndIdentify();
    ASSERT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20130622");
    ASSERT_TRUE(rig.PumpUntilCheckEnds());
    ASSERT_EQ(rig.controller->State().versionCheck.netVersion, 20261201);
    ASSERT_EQ(rig.controller->State().versionCheck.packageUrl,
              rig.server.Url("/packages/demo.zip"));
    ASSERT_TRUE(rig.view.Shown().updateEnabled);

    rig.PressUpdate();
    // No file can be chosen while the update runs, also once the package has arrived.
    bool openWhileUpdating = false;
    std::size_t seen = rig.view.renders.size();
    ASSERT_TRUE(rig.PumpUntilWorkerEnds([&rig, &openWhileUpdating, &seen] {
        for (; seen < rig.view.renders.size(); ++seen) {
            if (rig.view.renders[seen].openEnabled && rig.controller->IsUpdateRunning()) {
                openWhileUpdating = true;
            }
        }
    }));
    EXPECT_FALSE(openWhileUpdating);

    EXPECT_TRUE(rig.view.questions.empty()) << "the device is older than the published version";
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "更新成功！");
    EXPECT_TRUE(rig.view.openedFolders.empty());
    EXPECT_EQ(rig.server.RequestCount("/packages/demo.zip"), 1u);
    // The bar shows the finished download before the worker moves on to unpacking and writing.
    const auto texts = rig.UpdateProgressTexts();
    const std::size_t downloaded =
        FindText(texts, 0, std::regex("下载进度100\\.00% 速度0\\.00Kb/s  剩余时间0秒"));
    const std::size_t unpacking = FindText(texts, downloaded, std::regex("正在解压数据\\.\\.\\."));
    const std::size_t writing = FindText(texts, unpacking, std::regex("正在更新"));
    EXPECT_LT(writing, texts.size()) << testing::PrintToString(texts);
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(std::regex_match(texts.back(), std::regex("已更新 100\\.00%   时间 \\d+ 秒")))
        << texts.back();
    // The package stays for the user; the unpack folder goes.
    EXPECT_TRUE(rig.PrivateFileExists("demo/demo.zip"));
    EXPECT_FALSE(rig.PrivateFileExists("demo/TmpTmp"));

    rig.ExpectButtonsBackAfterReidentification();
    EXPECT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20261201");
    EXPECT_EQ(rig.controller->Device().dataVersion, 20261201);
    const auto area3 = Area3Address(rig.controller->Device());
    ASSERT_TRUE(area3.has_value());
    const std::vector<std::uint8_t> data = rig.device.Memory(kSelectorData);
    ASSERT_GE(data.size(), *area3 + kDemoArea3Size);
    EXPECT_EQ(GetU32LE(&data[*area3]), kDemoStamp);
    const std::vector<std::uint8_t> expected = DemoArea3();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + *area3));

    // The new identification asks again; now the device is current.
    ASSERT_TRUE(rig.PumpUntilCheckEnds());
    EXPECT_EQ(rig.controller->State().versionCheck.netVersion, 20261201);
}

// What the update leaves behind is the command line's and the log's business; the window's
// texts stay those of a finished update.
TEST(OnlineUpdate, AnUnpackFolderThatStaysIsToldInTheDetailOnly) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    UnremovableFolderTree stuck;
    HostWithFolders archivers(rig.archivers, stuck);
    rig.controller->SetNetwork(rig.folder->Path(), &archivers, rig.hosts);
    if (const std::string unpublished = rig.PublishDemo(); !unpublished.empty()) {
        GTEST_SKIP() << unpublished;
    }

    rig.StartAndIdentify();
    ASSERT_TRUE(rig.PumpUntilCheckEnds());
    rig.PressUpdate();
    ASSERT_TRUE(rig.PumpUntilWorkerEnds());

    const std::string unpackFolder = rig.folder->PathFor("demo/TmpTmp");
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "更新成功！");
    const std::optional<Outcome> outcome = rig.controller->LastOutcome(Operation::Update);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, OutcomeKind::Done);
    EXPECT_EQ(outcome->detail,
              "could not remove " + unpackFolder +
                  ": cannot remove 'stuck' 1 folders deep: Operation not permitted");
    EXPECT_EQ(stuck.removed.back(), unpackFolder);
    EXPECT_TRUE(rig.PrivateFileExists("demo/TmpTmp"));
}

// The package comes through the same downloader as the version file: a check still running when
// the update button is pressed is stopped first, and the package of the earlier check is fetched.
TEST(OnlineUpdate, UpdateButtonStopsARunningCheckAndFetchesTheKnownPackage) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    if (const std::string unpublished = rig.PublishDemo(); !unpublished.empty()) {
        GTEST_SKIP() << unpublished;
    }
    rig.StartAndIdentify();
    ASSERT_TRUE(rig.PumpUntilCheckEnds());
    ASSERT_EQ(rig.controller->State().versionCheck.netVersion, 20261201);

    // A reconnect starts a new check, on a server that now answers very slowly.
    sim::ServeOptions trickle;
    trickle.bytesPerSecond = 20;
    rig.server.Serve(kVersionPath,
                     std::string(sim::kDemoVersion) + "\r\n" +
                         rig.server.Url("/packages/demo.zip") + "\r\n" + std::string(1000, '#'),
                     trickle);
    rig.controller->RefreshConnectionState();
    rig.Identify();
    ASSERT_TRUE(rig.controller->State().versionCheck.running);
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.server.RequestCount(kVersionPath) == 2; }));

    rig.PressUpdate();
    EXPECT_FALSE(rig.controller->State().versionCheck.running);
    ASSERT_TRUE(rig.PumpUntilWorkerEnds());

    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "更新成功！");
    EXPECT_EQ(rig.server.RequestCount("/packages/demo.zip"), 1u);
    // The first check ended well; the stopped one, left behind by the update, reports nothing.
    EXPECT_EQ(rig.checkOutcomes, std::vector<OutcomeKind>{OutcomeKind::Done});
    EXPECT_EQ(rig.WholeTransfersShown(), 1u);
}

TEST(OnlineUpdate, ThroughTheCommandLine) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    sim::UpdateServer server;
    ASSERT_TRUE(server.Start());
    platform::LinuxArchiverHost archivers;
    auto work = platform::TempDir::Create();
    ASSERT_TRUE(work);
    std::string error;
    if (!sim::PublishDemoUpdate(server, archivers, work->Path(), &error)) GTEST_SKIP() << error;
    const std::string options = "--sim '" + work->PathFor("device") +
                                "' --version-host A=127.0.0.1:" + std::to_string(server.Port());

    const CliRun update = RunCli(options + " update --online --yes");
    EXPECT_EQ(update.exitCode, 0) << update.output;
    EXPECT_NE(update.output.find("更新成功！"), std::string::npos) << update.output;
    EXPECT_EQ(server.RequestCount(sim::kDemoVersionPath), 1u);
    EXPECT_EQ(server.RequestCount("/packages/demo.zip"), 1u);

    // The state folder keeps the new data for the next run.
    const CliRun info = RunCli(options + " info");
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("   当前版本：20261201"), std::string::npos) << info.output;
}

// When an update fails, the command line tells the window's text and, after it, the cause that
// the window keeps to itself: in brackets in plain output, as "detail" with --json.
TEST(FailedUpdate, TheCommandLineNamesTheCause) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    enum class Setup { RefusedWrite, MissingReply, MissingPackage, FailingArchiver };
    struct Case {
        const char* name;
        Setup setup;
        bool json;
        std::string text;
        std::string cause;
    };
    const Case cases[] = {
        {"refused write", Setup::RefusedWrite, false, "更新失败！",
         "write area3: device status 5 to CMD_WRITE"},
        {"missing reply", Setup::MissingReply, true, "更新失败！",
         "write area3: no reply to CMD_WRITE within the wait bound"},
        {"missing package", Setup::MissingPackage, true, "下载出错，请使用本地文件更新！",
         "/packages/demo.zip: HTTP status 404"},
        {"failing archiver", Setup::FailingArchiver, false, "没有找到升级文件！",
         "no update file in the package; 7-Zip exited with status 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto work = platform::TempDir::Create();
        ASSERT_TRUE(work);
        const std::string deviceDir = work->PathFor("device");
        std::string error;
        auto state = sim::SimStateFolder::Open(deviceDir, &error);
        ASSERT_TRUE(state) << error;
        sim::SimFaults faults;
        faults.failWrite = c.setup == Setup::RefusedWrite ? 1 : 0;
        // Identification sends six commands (version, capacity, info, settings, brand, stamp);
        // the seventh is the write of area3.
        faults.noReplyToCommand = c.setup == Setup::MissingReply ? 7 : 0;
        state->Device().SetFaults(faults);
        ASSERT_TRUE(state->Save(&error)) << error;

        sim::UpdateServer server;
        ASSERT_TRUE(server.Start());
        std::string command = "--sim '" + deviceDir +
                              "' --version-host A=127.0.0.1:" + std::to_string(server.Port()) +
                              (c.json ? " --json" : "");
        std::string environment;
        if (c.setup == Setup::RefusedWrite || c.setup == Setup::MissingReply) {
            const std::string file = work->PathFor("small.vup");
            ASSERT_TRUE(WriteUpdateFile(file, Area3Only(600)));
            command += " update '" + file + "'";
        } else {
            platform::LinuxArchiverHost archivers;
            if (!sim::PublishDemoUpdate(server, archivers, work->Path(), &error)) {
                GTEST_SKIP() << error;
            }
            if (c.setup == Setup::MissingPackage) {
                sim::ServeOptions notFound;
                notFound.status = 404;
                server.Serve("/packages/demo.zip", "gone", notFound);
            } else {
                // An archiver that fails: found first on the search path, ends with status 2.
                const fs::path bin = work->PathFor("bin");
                fs::create_directories(bin);
                std::ofstream(bin / "7zz") << "#!/bin/sh\nexit 2\n";
                fs::permissions(bin / "7zz", fs::perms::owner_all);
                environment = "PATH='" + bin.string() + "':\"$PATH\"";
            }
            command += " update --online --yes";
        }

        const CliRun run = RunCli(command, environment);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        if (c.json) {
            EXPECT_NE(run.output.find("\"error\":\"" + c.text + "\""), std::string::npos)
                << run.output;
            EXPECT_NE(run.output.find(c.cause + "\"}"), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find(c.text + " ("), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(c.cause + ")"), std::string::npos) << run.output;
        }
    }
}

}  // namespace
}  // namespace veltro::test
