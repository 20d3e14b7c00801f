#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

TEST(DropFiles, OnlyTheFirstFileAndOnlyVup) {
    struct Case {
        std::vector<std::string> paths;
        bool workerRunning;
        std::string taken;  // empty: ignored
    };
    const std::vector<Case> cases{
        {{"/data/a.vup"}, false, "/data/a.vup"},
        {{"/data/A.VUP"}, false, "/data/A.VUP"},
        {{"/data/a.Vup"}, false, "/data/a.Vup"},
        {{"/data/a.zip"}, false, ""},
        {{"/data/a.7z"}, false, ""},
        {{"/data/a.rar"}, false, ""},
        {{"/data/a.vup.zip"}, false, ""},
        {{"/data/a.vupx"}, false, ""},
        {{"/data/a.zip", "/data/b.vup"}, false, ""},
        {{"/data/b.vup", "/data/a.zip"}, false, "/data/b.vup"},
        {{"/data.vup/readme"}, false, ""},
        {{"vup"}, false, "vup"},  // no dot: the whole path is the extension
        {{""}, false, ""},
        {{}, false, ""},
        {{"/data/a.vup"}, true, ""},
    };
    for (const Case& c : cases) {
        const std::string label = c.paths.empty() ? "(none)" : c.paths.front();
        DialogRig rig;
        rig.Start();  // connected, not yet identified: the update button waits for it
        if (c.workerRunning) DialogTestAccess::State(*rig.dlg).activity = Activity::Updating;
        rig.dlg->OnDropFiles(c.paths);
        if (c.taken.empty()) {
            EXPECT_EQ(rig.dlg->LocalFile(), "") << label;
            EXPECT_EQ(rig.view.ControlText(kIdStatusLine), "请选择更新文件") << label;
            EXPECT_FALSE(rig.view.IsControlEnabled(kIdUpdate)) << label;
        } else {
            EXPECT_EQ(rig.dlg->LocalFile(), c.taken) << label;
            EXPECT_EQ(rig.view.ControlText(kIdStatusLine), c.taken) << label;
            EXPECT_FALSE(rig.view.IsControlEnabled(kIdUpdate)) << label << ": not identified";
            rig.host.Advance(kIdentifyDelayMs);
            EXPECT_TRUE(rig.view.IsControlEnabled(kIdUpdate)) << label;
        }
        EXPECT_TRUE(rig.view.messages.empty()) << label << ": ignored without a message";
    }
}

TEST(DropFiles, WithoutDeviceThePathIsKeptAndUpdateStaysOff) {
    DialogRig rig;
    rig.device.Unplug();
    rig.Start();
    rig.dlg->OnDropFiles({"/data/a.vup"});
    EXPECT_EQ(rig.dlg->LocalFile(), "/data/a.vup");
    EXPECT_EQ(rig.view.ControlText(kIdStatusLine), "/data/a.vup");
    EXPECT_FALSE(rig.view.IsControlEnabled(kIdUpdate));
}

TEST(OpenFile, StopsOnlyARunningCheck) {
    struct Case {
        int finished;
        bool stopAfter;
    };
    const Case cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        DialogRig rig;
        rig.Start();
        DialogTestAccess::VersionCheckActive(*rig.dlg) = c.finished == 0 ? 1 : 0;
        rig.view.chosenFiles.push_back("/data/a.vup");
        rig.dlg->OpenFile();
        EXPECT_EQ(DialogTestAccess::VersionCheckStop(*rig.dlg).stop_requested(), c.stopAfter)
            << "finished " << c.finished;
        EXPECT_EQ(rig.dlg->LocalFile(), "/data/a.vup");
        EXPECT_EQ(rig.view.ControlText(kIdStatusLine), "/data/a.vup");
        rig.host.Advance(kIdentifyDelayMs);
        EXPECT_TRUE(rig.view.IsControlEnabled(kIdUpdate));
    }
}

TEST(OpenFile, OffersTheUpdateFileFilterAndTakesAnyExtension) {
    DialogRig rig;
    rig.device.Unplug();
    rig.Start();
    rig.view.chosenFiles.push_back("/data/package.zip");
    rig.dlg->OpenFile();
    EXPECT_EQ(rig.view.lastChooseFilter, "Update File(*.vup)|*.vup|All File(*.*)|*.*||");
    EXPECT_EQ(rig.dlg->LocalFile(), "/data/package.zip");
    EXPECT_EQ(rig.view.ControlText(kIdStatusLine), "/data/package.zip");
    EXPECT_FALSE(rig.view.IsControlEnabled(kIdUpdate)) << "no device";
}

TEST(OpenFile, CancelChangesNothing) {
    DialogRig rig;
    rig.Start();
    rig.dlg->OnDropFiles({"/data/first.vup"});
    DialogTestAccess::VersionCheckActive(*rig.dlg) = 1;
    rig.view.chosenFiles.push_back(std::nullopt);
    const std::size_t rendered = rig.view.renders.size();
    rig.dlg->OpenFile();
    EXPECT_EQ(rig.view.renders.size(), rendered) << "nothing changed, nothing shown anew";
    EXPECT_FALSE(DialogTestAccess::VersionCheckStop(*rig.dlg).stop_requested())
        << "a running check goes on";
    EXPECT_EQ(rig.dlg->LocalFile(), "/data/first.vup");
    EXPECT_EQ(rig.view.ControlText(kIdStatusLine), "/data/first.vup");
}

}  // namespace
}  // namespace veltro::test
