/*
 * Checks how a chosen update file reaches the controller. A drop is taken only when its first path
 * has vup, in any case, as the extension after the last dot. The open dialog offers a vup filter
 * but takes whatever path the view returns. A taken path shows on the status line, and the update
 * button turns on only once a device is identified.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

TEST(DropFiles, OnlyTheFirstFileAndOnlyVup) {
    struct Case {
        std::vector<std::string> paths;
        std::string taken;  // empty: ignored
    };
    // A dot in a folder name does not count, and a path without a dot is its own extension, so
    // "vup" alone passes. A first path that fails rejects the whole drop, even when a later one
    // would pass.
    const std::vector<Case> cases{
        {{"/data/a.vup"}, "/data/a.vup"},
        {{"/data/A.VUP"}, "/data/A.VUP"},
        {{"/data/a.Vup"}, "/data/a.Vup"},
        {{"/data/a.zip"}, ""},
        {{"/data/a.7z"}, ""},
        {{"/data/a.rar"}, ""},
        {{"/data/a.vup.zip"}, ""},
        {{"/data/a.vupx"}, ""},
        {{"/data/a.zip", "/data/b.vup"}, ""},
        {{"/data/b.vup", "/data/a.zip"}, "/data/b.vup"},
        {{"/data.vup/readme"}, ""},
        {{"vup"}, "vup"},  // no dot: the whole path is the extension
        {{""}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const std::string label = c.paths.empty() ? "(none)" : c.paths.front();
        DialogRig rig;
        rig.Start();  // connected, not yet identified: the update button waits for it
        rig.controller->FilesDropped(c.paths);
        if (c.taken.empty()) {
            EXPECT_EQ(rig.controller->State().chosenFile, "") << label;
            EXPECT_EQ(rig.view.Shown().statusLine, "请选择更新文件") << label;
            EXPECT_FALSE(rig.view.Shown().updateEnabled) << label;
        } else {
            EXPECT_EQ(rig.controller->State().chosenFile, c.taken) << label;
            EXPECT_EQ(rig.view.Shown().statusLine, c.taken) << label;
            EXPECT_FALSE(rig.view.Shown().updateEnabled) << label << ": not identified";
            // The identify timer alone turns update on, with no new drop needed.
            rig.host.Advance(kIdentifyDelayMs);
            EXPECT_TRUE(rig.view.Shown().updateEnabled) << label;
        }
        // A refused drop leaves no message for the user.
        EXPECT_TRUE(rig.view.messages.empty()) << label << ": ignored without a message";
    }
}

TEST(DropFiles, WithoutDeviceThePathIsKeptAndUpdateStaysOff) {
    DialogRig rig;
    rig.device.Unplug();
    rig.Start();
    rig.controller->FilesDropped({"/data/a.vup"});
    EXPECT_EQ(rig.controller->State().chosenFile, "/data/a.vup");
    EXPECT_EQ(rig.view.Shown().statusLine, "/data/a.vup");
    EXPECT_FALSE(rig.view.Shown().updateEnabled);
}

TEST(OpenFile, OffersTheUpdateFileFilterAndTakesAnyExtension) {
    DialogRig rig;
    rig.device.Unplug();
    rig.Start();
    rig.view.chosenFiles.push_back("/data/package.zip");
    rig.controller->OpenFile();
    EXPECT_EQ(rig.view.lastChooseFilter, "Update File(*.vup)|*.vup|All File(*.*)|*.*||");
    EXPECT_EQ(rig.controller->State().chosenFile, "/data/package.zip");
    EXPECT_EQ(rig.view.Shown().statusLine, "/data/package.zip");
    EXPECT_FALSE(rig.view.Shown().updateEnabled) << "no device";
}

}  // namespace
}  // namespace veltro::test
