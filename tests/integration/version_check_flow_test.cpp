// The version check that follows an identification, against the local update server: what the
// window shows while it runs and after each kind of version file or answer.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "integration/network_rig.h"

namespace veltro::test {
namespace {

constexpr const char* kFailureText = "获取版本失败！请使用本地文件更新！";

TEST(VersionCheck, CrLfFileGivesVersionUrlAndUpdateButton) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    const std::string url = rig.server.Url("/packages/qinghe_20120315.zip");
    // Trickled, so that the check is seen running.
    sim::ServeOptions slow;
    slow.bytesPerSecond = 200;
    rig.server.Serve(kVersionPath, "20120315\r\n" + url + "\r\n", slow);
    rig.StartAndIdentify();

    EXPECT_EQ(rig.controller->State().versionCheck.versionUrl,
              "http://127.0.0.1:" + std::to_string(rig.server.Port()) + kVersionPath);
    EXPECT_EQ(rig.view.Shown().statusLine, "正在获取网络版本，请稍候...");
    EXPECT_EQ(rig.controller->State().versionCheck.netVersion, 0);
    EXPECT_TRUE(rig.controller->State().versionCheck.running);
    EXPECT_FALSE(rig.view.Shown().openEnabled);
    EXPECT_FALSE(rig.view.Shown().updateEnabled);

    ASSERT_TRUE(rig.PumpUntilCheckEnds());
    EXPECT_EQ(rig.checkOutcomes, std::vector<OutcomeKind>{OutcomeKind::Done});
    EXPECT_EQ(rig.controller->State().versionCheck.netVersion, 20120315);
    EXPECT_EQ(rig.controller->State().versionCheck.packageUrl, url);
    EXPECT_EQ(rig.view.Shown().statusLine, "网络版本号：20120315\n");
    EXPECT_TRUE(rig.view.Shown().updateEnabled);
    EXPECT_TRUE(rig.view.Shown().openEnabled);
    EXPECT_FALSE(rig.PrivateFileExists("Tmp"));
    EXPECT_EQ(rig.server.RequestCount(kVersionPath), 1u);
    // The progress bar belongs to the package download; a check leaves it alone.
    EXPECT_TRUE(rig.view.progressTexts.empty());
}

TEST(VersionCheck, EachVersionFileAndAnswer) {
    const std::string url = "http://example.invalid/p/pkg.zip";
    struct Case {
        const char* label;
        std::string body;
        sim::ServeOptions options;
        std::int32_t netVersion;
        std::string status;
        bool updateEnabled;
        std::string packageUrl;
    };
    sim::ServeOptions notFound, oversized, oversizedUnannounced, unannounced;
    notFound.status = 404;
    // Only filler follows the two lines: read whole, this would pass as a good file.
    oversized.padTo = 1024 * 1024;
    oversizedUnannounced.padTo = 1024 * 1024;
    oversizedUnannounced.chunked = true;
    unannounced.chunked = true;
    const std::vector<Case> cases = {
        {"one line only", "20120315\r\n", {}, -1, kFailureText, false, ""},
        {"empty first line", "\r\n" + url + "\r\n", {}, 0, "网络版本号：\n", true, url},
        {"LF lines, last without its end",
         "20261201 beta\n" + url,
         {},
         20261201,
         "网络版本号：20261201 beta\n",
         true,
         url},
        {"no Content-Length", "20120315\r\n" + url + "\r\n", unannounced, 20120315,
         "网络版本号：20120315\n", true, url},
        {"404", "20120315\r\n" + url + "\r\n", notFound, -1, kFailureText, false, ""},
        {"oversized", "20120315\r\n" + url + "\r\n", oversized, -1, kFailureText, false, ""},
        {"oversized without Content-Length", "20120315\r\n" + url + "\r\n", oversizedUnannounced,
         -1, kFailureText, false, ""},
        {"empty file", "", {}, -1, kFailureText, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NetworkRig rig;
        ASSERT_TRUE(rig.started);
        rig.server.Serve(kVersionPath, c.body, c.options);
        rig.StartAndIdentify();
        ASSERT_TRUE(rig.PumpUntilCheckEnds());

        EXPECT_EQ(rig.controller->State().versionCheck.netVersion, c.netVersion);
        EXPECT_EQ(rig.view.Shown().statusLine, c.status);
        EXPECT_EQ(rig.view.Shown().updateEnabled, c.updateEnabled);
        EXPECT_TRUE(rig.view.Shown().openEnabled);
        EXPECT_EQ(rig.controller->State().versionCheck.packageUrl, c.packageUrl);
        EXPECT_FALSE(rig.PrivateFileExists("Tmp"));
        EXPECT_EQ(rig.server.RequestCount(kVersionPath), 1u);
    }
}

// The check is held to the bounds the front end handed in, not to the defaults: here a trickle
// that would take a minute, and the check's whole-time bound (60 s by default) set far shorter.
TEST(VersionCheck, EndsWithinTheBoundsHandedIn) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    TransferBounds bounds;
    bounds.versionCheckTimeoutMs = 300;
    rig.controller->SetNetwork(rig.folder->Path(), &rig.archivers, rig.hosts, bounds);
    sim::ServeOptions trickle;
    trickle.bytesPerSecond = 20;
    rig.server.Serve(kVersionPath,
                     "20120315\r\n" + rig.server.Url("/p.zip") + "\r\n" + std::string(1000, '#'),
                     trickle);
    rig.StartAndIdentify();
    // Far above the bound on a loaded machine, and far below the default.
    ASSERT_TRUE(
        rig.PumpUntil([&] { return !rig.checkOutcomes.empty(); }, std::chrono::seconds(30)));

    EXPECT_EQ(rig.checkOutcomes, std::vector<OutcomeKind>{OutcomeKind::Failed});
    EXPECT_EQ(rig.view.Shown().statusLine, kFailureText);
    const std::optional<Outcome> outcome = rig.controller->LastOutcome(Operation::VersionCheck);
    ASSERT_TRUE(outcome);
    EXPECT_NE(outcome->detail.find("(code 28)"), std::string::npos) << outcome->detail;
    EXPECT_FALSE(rig.PrivateFileExists("Tmp"));
}

// After a check of a listed brand, a device whose brand block no row names starts nothing and
// keeps what the earlier check learned: a build of one brand refuses it, a generic build takes it
// and asks no server.
TEST(VersionCheck, UnlistedBrandMakesNoRequestAndKeepsTheEarlierResult) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    const std::string url = rig.server.Url("/packages/p.zip");
    rig.server.Serve(kVersionPath, "20120315\r\n" + url + "\r\n");
    rig.StartAndIdentify();
    ASSERT_TRUE(rig.PumpUntilCheckEnds());
    ASSERT_EQ(rig.controller->State().versionCheck.netVersion, 20120315);
    const std::uint32_t brandAt =
        rig.controller->Device().infoValid != 0 ? kBrandBlockWithInfo : kBrandBlockFixed;
    const bool generic = IsGenericBrand(settings::kBuildBrand);

    const std::vector<std::uint8_t> chengchuan{0xb3, 0xce, 0xb4, 0xa8,
                                               0xbf, 0xc6, 0xbc, 0xbc};  // 澄川科技
    for (const std::vector<std::uint8_t>& brand : {chengchuan, std::vector<std::uint8_t>{}}) {
        SCOPED_TRACE(brand.empty() ? "zeros" : "澄川科技");
        rig.Unplug();
        Block block{};
        std::copy(brand.begin(), brand.end(), block.begin());
        rig.PokeBlock(kSelectorParam, brandAt, block);
        rig.Plug();
        rig.Identify();
        rig.host.RunPosted();

        ASSERT_TRUE(rig.controller->LastOutcome(Operation::Identify));
        EXPECT_EQ(rig.controller->LastOutcome(Operation::Identify)->kind,
                  generic ? OutcomeKind::Done : OutcomeKind::Refused);
        if (generic) {
            EXPECT_EQ(rig.controller->State().versionCheck.versionUrl, "");
        }
        EXPECT_FALSE(rig.controller->State().versionCheck.running);
        EXPECT_EQ(rig.controller->State().versionCheck.netVersion, 20120315);
        EXPECT_EQ(rig.controller->State().versionCheck.packageUrl, url);
        EXPECT_EQ(rig.view.Shown().statusLine, "网络版本号：20120315\n");
        EXPECT_TRUE(rig.view.Shown().openEnabled);
    }
    EXPECT_EQ(rig.server.Requests().size(), 1u);
}

TEST(VersionCheck, ChoosingALocalFileStopsTheCheckAndKeepsThePath) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    sim::ServeOptions trickle;
    trickle.bytesPerSecond = 20;  // about a minute for the whole file
    rig.server.Serve(kVersionPath,
                     "20120315\r\n" + rig.server.Url("/p.zip") + "\r\n" + std::string(1000, '#'),
                     trickle);
    rig.StartAndIdentify();
    ASSERT_TRUE(rig.controller->State().versionCheck.running);
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.server.Requests().empty(); }));

    TempFile chosen("vup");
    rig.view.chosenFiles.push_back(chosen.path);
    rig.controller->OpenFile();
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.checkOutcomes.empty(); }));
    // Whatever comes late must not overwrite the choice.
    rig.host.Advance(100);

    EXPECT_EQ(rig.checkOutcomes, std::vector<OutcomeKind>{OutcomeKind::Cancelled});
    EXPECT_EQ(rig.view.Shown().statusLine, chosen.path);
    EXPECT_EQ(rig.controller->State().chosenFile, chosen.path);
    EXPECT_EQ(rig.controller->State().versionCheck.netVersion, 0);
    EXPECT_EQ(rig.controller->State().versionCheck.packageUrl, "");
    EXPECT_TRUE(rig.view.Shown().openEnabled);
    EXPECT_TRUE(rig.view.Shown().updateEnabled);
    EXPECT_TRUE(rig.view.messages.empty());
}

// What the identification finds at hand decides the update button: a chosen file that exists,
// or what the last check learned (a network version, a package address).
TEST(Identify, UpdateButtonRules) {
    enum class Status { NoFile, ExistingFile, MissingFile };
    enum class Check { Failed, Running, VersionOnly, AddressOnly };
    struct Case {
        const char* name;
        Status status;
        Check check;
        bool enabled;
    };
    const std::vector<Case> cases{
        {"nothing to update from", Status::NoFile, Check::Failed, false},
        {"status line names an existing file", Status::ExistingFile, Check::Failed, true},
        {"status line names a missing file", Status::MissingFile, Check::Failed, false},
        {"version check running", Status::NoFile, Check::Running, false},
        {"network version known", Status::NoFile, Check::VersionOnly, true},
        {"package address known", Status::NoFile, Check::AddressOnly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkRig rig;
        ASSERT_TRUE(rig.started);
        TempFile file("vup");
        const std::string url = rig.server.Url("/p.zip");
        // The first identification's check leaves what the second one finds.
        std::int32_t netVersion = -1;
        std::string packageUrl;
        switch (c.check) {
            case Check::Failed: {
                sim::ServeOptions notFound;
                notFound.status = 404;
                rig.server.Serve(kVersionPath, "", notFound);
                break;
            }
            case Check::Running:
                rig.HoldVersionFile();
                netVersion = 0;
                break;
            case Check::VersionOnly:
                // The second line is its end alone: no address.
                rig.server.Serve(kVersionPath, "20140101\n\n");
                netVersion = 20140101;
                break;
            case Check::AddressOnly:
                // An empty first line reads as version 0.
                rig.ServeVersionFile("", url);
                netVersion = 0;
                packageUrl = url;
                break;
        }
        rig.StartAndIdentify();
        if (c.check == Check::Running) {
            ASSERT_TRUE(rig.PumpUntilCheckAsked());
        } else {
            ASSERT_TRUE(rig.PumpUntilCheckEnds());
        }
        ASSERT_EQ(rig.controller->State().versionCheck.netVersion, netVersion);
        ASSERT_EQ(rig.controller->State().versionCheck.packageUrl, packageUrl);
        // The second identification's own check is held, so that it changes nothing meanwhile.
        rig.HoldVersionFile();

        // A file is chosen while the device is away, so only identification decides.
        rig.Unplug();
        switch (c.status) {
            case Status::NoFile:
                break;
            case Status::ExistingFile:
                rig.controller->FilesDropped({file.path});
                break;
            case Status::MissingFile:
                rig.controller->FilesDropped({file.path + ".gone.vup"});
                break;
        }
        rig.Plug();
        rig.Identify();
        EXPECT_TRUE(rig.Connected());
        EXPECT_EQ(rig.view.Shown().updateEnabled, c.enabled);
        EXPECT_TRUE(rig.view.Shown().configureEnabled);
    }
}

// Choosing a file stops a check that runs (it ends as cancelled) and leaves an ended one as it
// ended.
TEST(OpenFile, StopsOnlyARunningCheck) {
    struct Case {
        const char* label;
        bool running;
        std::vector<OutcomeKind> outcomes;
    };
    const std::vector<Case> cases = {
        {"running", true, {OutcomeKind::Cancelled}},
        {"ended", false, {OutcomeKind::Done}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NetworkRig rig;
        ASSERT_TRUE(rig.started);
        if (c.running) {
            rig.HoldVersionFile();
            rig.StartAndIdentify();
            ASSERT_TRUE(rig.PumpUntilCheckAsked());
        } else {
            rig.ServeVersionFile("20120315", rig.server.Url("/p.zip"));
            rig.StartAndIdentify();
            ASSERT_TRUE(rig.PumpUntilCheckEnds());
        }
        rig.view.chosenFiles.push_back("/data/a.vup");
        rig.controller->OpenFile();
        if (c.running) {
            ASSERT_TRUE(rig.PumpUntil([&] { return !rig.checkOutcomes.empty(); },
                                      std::chrono::seconds(60)));
        }
        rig.host.RunPosted();
        EXPECT_EQ(rig.checkOutcomes, c.outcomes);
        EXPECT_EQ(rig.controller->State().chosenFile, "/data/a.vup");
        EXPECT_EQ(rig.view.Shown().statusLine, "/data/a.vup");
        EXPECT_TRUE(rig.view.Shown().updateEnabled);
    }
}

// A cancelled file dialog changes nothing: neither the file dropped before nor the check that
// runs.
TEST(OpenFile, CancelChangesNothing) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    rig.HoldVersionFile();
    rig.StartAndIdentify();
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.server.BodiesInFlight() == 1; }));
    // A drop does not stop the check; only the file dialog's choice does.
    rig.controller->FilesDropped({"/data/first.vup"});
    rig.view.chosenFiles.push_back(std::nullopt);
    const std::size_t rendered = rig.view.renders.size();
    rig.controller->OpenFile();
    EXPECT_EQ(rig.view.renders.size(), rendered) << "nothing changed, nothing shown anew";
    rig.host.RunPosted();
    EXPECT_TRUE(rig.controller->State().versionCheck.running) << "a running check goes on";
    EXPECT_TRUE(rig.checkOutcomes.empty());
    EXPECT_EQ(rig.server.BodiesInFlight(), 1u);
    EXPECT_EQ(rig.controller->State().chosenFile, "/data/first.vup");
    EXPECT_EQ(rig.view.Shown().statusLine, "/data/first.vup");
}

// The closing sequence runs once, lets the device go and stops the check that runs: the
// server sees its client hang up.
TEST(Closing, RunsOnceAndLeavesEverythingStopped) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    rig.HoldVersionFile();
    rig.StartAndIdentify();
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.server.BodiesInFlight() == 1; }));
    rig.controller->Close();
    EXPECT_FALSE(rig.Connected());
    EXPECT_TRUE(rig.controller->IsClosed());
    EXPECT_TRUE(
        rig.PumpUntil([&] { return rig.server.BodiesInFlight() == 0; }, std::chrono::seconds(60)))
        << "the check's transfer goes on after the closing";

    rig.CloseDialog();  // the destructor finds the sequence done
    EXPECT_EQ(rig.CountFrames(CMD_DETACH), 1);
}

}  // namespace
}  // namespace veltro::test
