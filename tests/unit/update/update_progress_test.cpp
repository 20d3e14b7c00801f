#include <gtest/gtest.h>

#include <string>

#include "app/update_worker.h"
#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

TEST(ProgressText, Format) {
    struct Case {
        std::string prefix;
        std::uint32_t ticks, done, total;
        std::string text;
    };
    const Case cases[] = {
        {"正在更新", 1, 0, 1000, "正在更新时间 0   "},
        {"正在更新", 5, 0, 1000, "正在更新时间 0   "},
        {"正在更新", 6, 0, 1000, "正在更新时间 1   "},
        {"", 130, 0, 1000, "时间 21   "},
        {"正在更新", 13, 500, 1000, "已更新 50.00%   时间 2 秒"},
        {"正在更新", 1, 1, 3, "已更新 33.33%   时间 0 秒"},
        {"正在更新", 1, 2, 3, "已更新 66.67%   时间 0 秒"},
        {"正在更新", 1, 1, 1000000, "已更新 0.00%   时间 0 秒"},
        {"正在更新", 600, 1000, 1000, "已更新 100.00%   时间 100 秒"},
        // Whole blocks are counted, so the count can pass the total.
        {"正在更新", 7, 1024, 1000, "已更新 102.40%   时间 1 秒"},
        // Both counts are unsigned.
        {"正在更新", 7, 3000000000u, 4000000000u, "已更新 75.00%   时间 1 秒"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressText(c.prefix, c.ticks, c.done, c.total), c.text)
            << c.ticks << " " << c.done << "/" << c.total;
    }
}

// Write progress counts only while a region's data are being written: not the header block
// (phase 1) and not the layout's block writes (no phase).
TEST(WriteProgressMessage, CountedOnlyInDataPhases) {
    DialogRig rig;
    for (int phase = 0; phase <= 0xFF; ++phase) {
        const bool counted =
            phase == 2 || phase == 4 || phase == 5 || phase == 6 || phase == 7 || phase == 8;
        DialogTestAccess::Counters(*rig.dlg).writePhase = static_cast<std::uint8_t>(phase);
        DialogTestAccess::Counters(*rig.dlg).bytesDone = 1000;
        rig.dlg->OnMessage(1132, 0, 64);
        EXPECT_EQ(rig.dlg->BytesDone(), counted ? 1064u : 1000u) << "phase " << phase;
        rig.dlg->OnMessage(1133, 0, 64);
        EXPECT_EQ(rig.dlg->BytesDone(), counted ? 1064u : 1000u)
            << "read progress, phase " << phase;
    }
}

TEST(ProgressTimer, RefreshesWhileBytesRemain) {
    DialogRig rig;
    rig.StartAndIdentify();
    auto& dlg = DialogTestAccess::Counters(*rig.dlg);
    rig.view.SetProgressText("正在更新");
    dlg.bytesTotal = 1000;
    dlg.bytesDone = 0;
    dlg.progressTicks = 0;

    rig.host.Advance(166);
    EXPECT_EQ(rig.view.ProgressText(), "正在更新时间 0   ");
    rig.host.Advance(166 * 5);
    EXPECT_EQ(rig.view.ProgressText(), "正在更新时间 1   ");
    EXPECT_EQ(dlg.progressTicks, 6u);

    dlg.bytesDone = 250;
    rig.host.Advance(166);
    EXPECT_EQ(rig.view.ProgressText(), "已更新 25.00%   时间 1 秒");
    EXPECT_EQ(rig.view.ProgressPos(), 250);

    // No refresh once the count has reached the total, nor without a total.
    for (const auto& [done, total] :
         {std::pair{1000u, 1000u}, std::pair{1100u, 1000u}, std::pair{0u, 0u}}) {
        dlg.bytesDone = done;
        dlg.bytesTotal = total;
        const auto ticks = dlg.progressTicks.load();
        rig.host.Advance(166 * 3);
        EXPECT_EQ(dlg.progressTicks, ticks) << done << "/" << total;
        EXPECT_EQ(rig.view.ProgressText(), "已更新 25.00%   时间 1 秒");
    }

    // A new run starts the count again; a download text that reached the bar late is not taken
    // for the prefix.
    rig.view.SetProgressText("下载进度100.00%");
    dlg.bytesTotal = 1000;
    dlg.bytesDone = 0;
    dlg.progressTicks = 0;
    rig.host.Advance(166);
    EXPECT_EQ(rig.view.ProgressText(), "正在更新时间 0   ");
}

}  // namespace
}  // namespace veltro::test
