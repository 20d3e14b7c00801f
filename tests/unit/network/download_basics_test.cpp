#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "unit/network/download_rig.h"

namespace veltro::test {
namespace {

// The tests talk to 127.0.0.1 with access type 0, which honours the proxy variables: a proxy
// set for the machine must not take the local server's traffic.
class NoProxyEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
    }
};
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

TEST(HttpDownload, FetchesAWholeFileAndReportsItInOrder) {
    DownloadRig rig;
    const auto body = Pattern(300 * 1024);
    rig.server.Serve("/pkg/a.zip", body);
    ASSERT_EQ(rig.Fetch(rig.server.Url("/pkg/a.zip")), "");

    EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_OK}, std::int64_t{0}));
    EXPECT_EQ(rig.LocalBytes(), body);
    EXPECT_EQ(rig.download.m_bFinished, 1);
    const auto all = rig.sink.All();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.front().message, WM_DOWNLOAD_STARTED);
    EXPECT_EQ(all.front().wParam, body.size());
    EXPECT_EQ(all.front().lParam, 0);
    EXPECT_EQ(all.back().message, WM_DOWNLOAD_FINISHED);
    const auto percents = rig.sink.Of(WM_DOWNLOAD_PERCENT);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back().wParam, 100u);
    for (std::size_t i = 1; i < percents.size(); ++i) {
        EXPECT_GT(percents[i].wParam, percents[i - 1].wParam) << "posted only on change";
    }
    for (const Posted& p : percents) EXPECT_NE(p.wParam, 0u) << "0 % is never posted";

    const auto requests = rig.server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "") << "no Range header without a start offset";
    EXPECT_EQ(requests[0].userAgent, kDefaultAgent);
}

TEST(HttpDownload, UrlWithoutSchemeIsFetchedOverHttp) {
    DownloadRig rig;
    rig.server.Serve("/UserFiles/File/qinghe.txt", "20120315\r\nhttp://x/p.zip\r\n");
    const std::string bare =
        "127.0.0.1:" + std::to_string(rig.server.Port()) + "/UserFiles/File/qinghe.txt?v=1";
    ASSERT_EQ(rig.Fetch(bare), "");

    EXPECT_EQ(rig.download.m_strUrl, "http://" + bare);
    const auto requests = rig.server.Requests();
    ASSERT_EQ(requests.size(), 1u) << "the host and port of the bare URL were reached";
    EXPECT_EQ(requests[0].target, "/UserFiles/File/qinghe.txt?v=1");
    EXPECT_EQ(rig.sink.Result().first, DL_OK);
    const std::string text = "20120315\r\nhttp://x/p.zip\r\n";
    EXPECT_EQ(rig.LocalBytes(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(HttpDownload, ZeroLengthBodyEndsWithAnEmptyFile) {
    DownloadRig rig;
    rig.server.Serve("/empty", "");
    ASSERT_EQ(rig.Fetch(rig.server.Url("/empty")), "");

    const auto all = rig.sink.All();
    ASSERT_EQ(all.size(), 2u) << "started, finished; no percentage of nothing";
    EXPECT_EQ(all[0].message, WM_DOWNLOAD_STARTED);
    EXPECT_EQ(all[0].wParam, 0u);
    EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_OK}, std::int64_t{0}));
    EXPECT_EQ(rig.LocalBytes(), std::vector<std::uint8_t>{});
}

TEST(HttpDownloadStart, ErrorTextsAndNothingPosted) {
    struct Case {
        const char* label;
        std::string url;
        std::string local;  // "" for the rig's file
        bool existing;
        bool failIfExists;
        std::int32_t offset;
        std::string text;  // "" when the transfer starts
    };
    DownloadRig rig;
    rig.server.Serve("/f", "xyz");
    const std::string url = rig.server.Url("/f");
    const std::string missingDir = rig.folder.File("no/such/dir/Tmp");
    const std::vector<Case> cases{
        {"empty url", "", "", false, false, 0, "Failed to parse the URL: http://\n"},
        {"blank in host", "a b/c", "", false, false, 0, "Failed to parse the URL: http://a b/c\n"},
        {"exists, fail flag", url, "", true, true, 0,
         "The file '" + rig.Local() + "' already exists."},
        {"exists, fail flag, offset", url, "", true, true, 1, ""},
        {"exists, no fail flag", url, "", true, false, 0, ""},
        {"missing folder", url, missingDir, false, false, 0,
         "An error occured while opening the file to be downloaded, Error:2"},
        {"folder as file", url, rig.folder.path.string(), true, false, 0,
         "An error occured while opening the file to be downloaded, Error:21"},
        {"length not settable", url, "/dev/null", true, false, 4,
         "An error occurred while seeking to the end of the file to be downloaded, Error:22"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        const std::string local = c.local.empty() ? rig.Local() : c.local;
        std::filesystem::remove(rig.Local());
        if (c.existing && c.local.empty()) WriteBytes(local, {1, 2, 3});
        rig.download.Init(&sink, {.url = c.url,
                                  .localFile = local,
                                  .failIfExists = c.failIfExists,
                                  .startOffset = c.offset});
        EXPECT_EQ(rig.download.Start(true), c.text) << c.label;
        if (!c.text.empty()) {
            EXPECT_TRUE(sink.All().empty()) << c.label;
            EXPECT_EQ(rig.download.m_bFinished, 0) << c.label;
        } else {
            EXPECT_EQ(sink.Result().first, DL_OK) << c.label;
        }
        rig.download.Terminate();
    }
}

TEST(HttpDownload, StopBeforeTheRequestEndsStoppedWithTheFileClosed) {
    DownloadRig rig;
    rig.server.Serve("/f", Pattern(1000));
    rig.Init(rig.server.Url("/f"));
    rig.download.m_bStop = 1;
    ASSERT_EQ(rig.download.Start(true), "");

    ASSERT_EQ(rig.sink.All().size(), 1u);
    EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_STOPPED}, std::int64_t{0}));
    EXPECT_EQ(rig.LocalBytes(), std::vector<std::uint8_t>{}) << "created, empty, kept";
    EXPECT_EQ(rig.server.Requests().size(), 0u);
}

// A downloader whose owner refuses the connection.
class RefusingDownload : public CHttpDownload {
  public:
    bool OnConnected() override { return false; }
};

TEST(HttpDownload, RefusedConnectionEndsSilently) {
    DownloadRig rig;
    rig.server.Serve("/f", "x");
    RefusingDownload download;
    download.Init(&rig.sink, {.url = rig.server.Url("/f"), .localFile = rig.Local()});
    ASSERT_EQ(download.Start(true), "");
    EXPECT_TRUE(rig.sink.All().empty());
    EXPECT_EQ(download.m_bFinished, 0);
    EXPECT_EQ(rig.server.Requests().size(), 0u);
}

TEST(HttpDownload, AccessTypeOutsideTheThreeIsASessionError) {
    DownloadRig rig;
    rig.server.Serve("/f", "x");
    rig.download.Init(&rig.sink,
                      {.url = rig.server.Url("/f"), .localFile = rig.Local(), .accessType = 3});
    ASSERT_EQ(rig.download.Start(true), "");
    EXPECT_EQ(rig.sink.Result().first, DL_ERR_SESSION);
    EXPECT_FALSE(rig.LocalExists());
    EXPECT_EQ(rig.server.Requests().size(), 0u);
}

TEST(HttpDownload, AsynchronousTransferAndTerminate) {
    DownloadRig rig;
    const auto body = Pattern(64 * 1024);
    rig.server.Serve("/f", body);
    rig.download.Terminate();  // idle: nothing to do
    EXPECT_EQ(rig.download.m_bStop, 1) << "an idle object counts as unfinished";

    rig.Init(rig.server.Url("/f"));
    ASSERT_EQ(rig.download.Start(false), "");
    ASSERT_TRUE(rig.sink.WaitFinished(5000));
    rig.download.Terminate();
    EXPECT_EQ(rig.download.m_bStop, 0) << "a finished transfer is not asked to stop";
    EXPECT_EQ(rig.sink.Result().first, DL_OK);
    EXPECT_EQ(rig.LocalBytes(), body);
}

TEST(HttpDownload, TerminateStopsARunningTransferPromptly) {
    DownloadRig rig;
    sim::ServeOptions slow;
    slow.bytesPerSecond = 2000;
    rig.server.Serve("/slow", Pattern(20000), slow);  // 1 % every 100 ms
    rig.download.m_nLowSpeedTime = 30;
    rig.Init(rig.server.Url("/slow"));
    ASSERT_EQ(rig.download.Start(false), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rig.sink.Of(WM_DOWNLOAD_PERCENT).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    rig.download.Terminate();  // returns once the thread has ended

    EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_STOPPED}, std::int64_t{0}));
    const auto kept = rig.LocalBytes();
    ASSERT_TRUE(kept.has_value()) << "a stopped transfer keeps its file";
    EXPECT_LT(kept->size(), 20000u);
}

}  // namespace
}  // namespace veltro::test
