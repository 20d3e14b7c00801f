#include <gtest/gtest.h>

#include <string>

#include "app/program_state.h"
#include "app/progress_text.h"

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
        // Whole blocks are counted, so the count can pass the total; the text stops there.
        {"正在更新", 7, 1024, 1000, "已更新 100.00%   时间 1 秒"},
        // Both counts are unsigned.
        {"正在更新", 7, 3000000000u, 4000000000u, "已更新 75.00%   时间 1 秒"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressText(c.prefix, c.ticks, c.done, c.total), c.text)
            << c.ticks << " " << c.done << "/" << c.total;
    }
}

// A package transfer drives the bar from its announced length; a version check's own transfer
// (running while the package's speed would come) leaves it alone.
TEST(DownloadProgress, MovesTheBarOnlyForThePackage) {
    for (const bool checkRunning : {false, true}) {
        SCOPED_TRACE(checkRunning ? "check running" : "no check");
        ProgramState state;
        if (checkRunning) change::VersionCheckStarted(state, "http://127.0.0.1/v.txt");
        change::DownloadStarted(state, 1000);
        EXPECT_EQ(state.bar.range, 1000u);
        EXPECT_EQ(state.bar.position, 0u);

        change::DownloadProgress(state, 452, 12050000);
        EXPECT_EQ(state.bar.position, checkRunning ? 0u : 452u);
        EXPECT_EQ(state.bar.text, checkRunning ? "" : "下载进度45.20% 速度120.50Kb/s  剩余时间0秒");
    }
}

TEST(DownloadProgress, AWholePackageFillsTheBar) {
    ProgramState state;
    change::DownloadStarted(state, 4096);
    change::DownloadProgress(state, 1024, 0);
    change::DownloadFinished(state);
    EXPECT_EQ(state.bar.position, 4096u);
    EXPECT_EQ(state.bar.text, "下载进度100.00% 速度0.00Kb/s  剩余时间0秒");
}

// The bar during a write, refresh by refresh: the time counts the refreshes since the writing
// began, and neither the text nor the position passes the total.
TEST(WriteProgress, CountsRefreshesFromTheStartOfTheWriting) {
    ProgramState state;
    change::DownloadStarted(state, 4096);
    change::DownloadFinished(state);
    change::WritingStarted(state, 1000, "正在更新");
    EXPECT_EQ(state.bar.text, "正在更新");
    EXPECT_EQ(state.bar.position, 0u);

    change::WriteProgress(state, 0, 1000);
    EXPECT_EQ(state.bar.text, "正在更新时间 0   ") << "a late download text is no prefix";
    for (int i = 0; i < 5; ++i) change::WriteProgress(state, 0, 1000);
    EXPECT_EQ(state.bar.text, "正在更新时间 1   ");

    change::WriteProgress(state, 250, 1000);
    EXPECT_EQ(state.bar.text, "已更新 25.00%   时间 1 秒");
    EXPECT_EQ(state.bar.position, 250u);

    change::WriteProgress(state, 1024, 1000);
    EXPECT_EQ(state.bar.text, "已更新 100.00%   时间 1 秒");
    EXPECT_EQ(state.bar.position, 1000u);

    change::WritingStarted(state, 2000, "正在更新");
    change::WriteProgress(state, 0, 2000);
    EXPECT_EQ(state.bar.text, "正在更新时间 0   ") << "a new run counts from its own start";
}

}  // namespace
}  // namespace veltro::test
