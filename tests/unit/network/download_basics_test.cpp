/*
 * Tests the HTTP download routine and its background Downloader against a local test server owned
 * by DownloadRig. Each test checks the result code and detail, the order and values of the told
 * events, the local file left behind, and the requests the server received. Synchronous tests call
 * rig.Fetch or Download directly. Thread tests start transfers on a Downloader, which hands each
 * result to a ResultBox that must outlive it, and they wait on Completion flags within
 * kEventBound. A global environment clears the proxy variables before any test runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "device/cancellation.h"
#include "unit/network/download_rig.h"

namespace veltro::test {
namespace {

// The tests talk to 127.0.0.1 with access type 0, which honours the proxy variables: a proxy
// set for the machine must not take the local server's traffic.
class NoProxyEnvironment : public ::testing::Environment {
  public:
    // SetUp runs once, before the first test, because the environment is registered during static
    // initialisation below.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
    }
};
// The constant exists only so that registration happens before main; gtest owns and deletes the
// environment.
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

TEST(HttpDownload, FetchesAWholeFileAndReportsItInOrder) {
    DownloadRig rig;
    // 300 KiB is large enough to produce several distinct percentage reports before the final 100.
    const auto body = Pattern(300 * 1024);
    rig.server.Serve("/pkg/a.zip", body);
    const DownloadResult result = rig.Fetch(rig.server.Url("/pkg/a.zip"));

    // CodeOf pairs the code with its detail, and a success always carries detail 0.
    EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::Ok, std::int64_t{0}));
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.announced, body.size());
    EXPECT_EQ(rig.LocalBytes(), body);
    const auto all = rig.log.All();
    ASSERT_GE(all.size(), 2u);
    // Started is the first event: its value is the announced length and its extra is the start
    // offset, which is 0 here.
    EXPECT_EQ(all.front().kind, Told::Started);
    EXPECT_EQ(all.front().value, body.size());
    EXPECT_EQ(all.front().extra, 0u);
    const auto percents = rig.log.Of(Told::Percent);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back().value, 100u);
    for (std::size_t i = 1; i < percents.size(); ++i) {
        EXPECT_GT(percents[i].value, percents[i - 1].value) << "told only on change";
    }
    for (const Told& t : percents) EXPECT_NE(t.value, 0u) << "0 % is never told";

    // With no start offset, one plain GET is expected, sent with the default user agent.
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
    const DownloadResult result = rig.Fetch(bare);

    EXPECT_EQ(result.url, "http://" + bare);
    const auto requests = rig.server.Requests();
    ASSERT_EQ(requests.size(), 1u) << "the host and port of the bare URL were reached";
    EXPECT_EQ(requests[0].target, "/UserFiles/File/qinghe.txt?v=1");
    EXPECT_EQ(result.code, DownloadCode::Ok);
    const std::string text = "20120315\r\nhttp://x/p.zip\r\n";
    EXPECT_EQ(rig.LocalBytes(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An empty body still tells Started with value 0, but never a percentage, since there is nothing
// to divide by.
TEST(HttpDownload, ZeroLengthBodyEndsWithAnEmptyFile) {
    DownloadRig rig;
    rig.server.Serve("/empty", "");
    const DownloadResult result = rig.Fetch(rig.server.Url("/empty"));

    const auto all = rig.log.All();
    ASSERT_EQ(all.size(), 1u) << "started; no percentage of nothing";
    EXPECT_EQ(all[0].kind, Told::Started);
    EXPECT_EQ(all[0].value, 0u);
    EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::Ok, std::int64_t{0}));
    EXPECT_EQ(rig.LocalBytes(), std::vector<std::uint8_t>{});
}

// In each case an empty expected text means the transfer began and ended Ok. Otherwise the refusal
// text must match both notStarted and DescribeDownloadResult, and no event may have been told.
TEST(HttpDownloadStart, ErrorTextsAndNothingTold) {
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
    // This path sits under folders that do not exist, so opening it fails.
    const std::string missingDir = rig.folder.File("no/such/dir/Tmp");
    // The offset case shows that a start offset overrides failIfExists: an existing file with an
    // offset is resumed, not refused.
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
        EventLog log;
        const std::string local = c.local.empty() ? rig.Local() : c.local;
        // The rig's file is removed every round, so a file written by one case cannot turn a later
        // case into "exists".
        std::filesystem::remove(rig.Local());
        // Only the rig's own file is written; the folder and /dev/null already exist and must not
        // be overwritten.
        if (c.existing && c.local.empty()) WriteBytes(local, {1, 2, 3});
        // A fresh EventLog per case keeps the told events of one case out of the next case's
        // emptiness check.
        const DownloadResult result = Download({.url = c.url,
                                                .localFile = local,
                                                .failIfExists = c.failIfExists,
                                                .startOffset = c.offset,
                                                .limits = rig.limits},
                                               {}, log.Events());
        EXPECT_EQ(result.notStarted, c.text) << c.label;
        if (!c.text.empty()) {
            EXPECT_FALSE(result.Started()) << c.label;
            EXPECT_EQ(DescribeDownloadResult(result), c.text) << c.label;
            EXPECT_TRUE(log.All().empty()) << c.label;
        } else {
            EXPECT_EQ(result.code, DownloadCode::Ok) << c.label;
        }
    }
}

TEST(HttpDownload, StopBeforeTheRequestEndsStoppedWithTheFileClosed) {
    DownloadRig rig;
    rig.server.Serve("/f", Pattern(1000));
    // Stopping before the fetch still creates the local file, which is then kept empty, while the
    // server is never contacted.
    rig.stop.request_stop();
    const DownloadResult result = rig.Fetch(rig.server.Url("/f"));

    EXPECT_TRUE(rig.log.All().empty());
    EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::Stopped, std::int64_t{0}));
    EXPECT_EQ(rig.LocalBytes(), std::vector<std::uint8_t>{}) << "created, empty, kept";
    EXPECT_EQ(rig.server.Requests().size(), 0u);
}

TEST(HttpDownload, RefusedConnectionEndsBeforeAnyRequest) {
    DownloadRig rig;
    rig.server.Serve("/f", "x");
    DownloadEvents events = rig.log.Events();
    // Returning false from connecting stops the transfer before any request is sent, with the same
    // code as a user stop.
    events.connecting = [] { return false; };
    const DownloadResult result = Download(rig.Request(rig.server.Url("/f")), {}, events);
    EXPECT_EQ(result.code, DownloadCode::Stopped);
    EXPECT_TRUE(rig.log.All().empty());
    EXPECT_EQ(rig.server.Requests().size(), 0u);
}

TEST(HttpDownload, AccessTypeOutsideTheThreeIsASessionError) {
    DownloadRig rig;
    rig.server.Serve("/f", "x");
    DownloadRequest request = rig.Request(rig.server.Url("/f"));
    // The check on the access type comes before the local file is created, so no file is left
    // behind.
    request.accessType = 3;
    EXPECT_EQ(rig.Run(request).code, DownloadCode::SessionFailed);
    EXPECT_FALSE(rig.LocalExists());
    EXPECT_EQ(rig.server.Requests().size(), 0u);
}

// Generous for a loaded machine: every wait below ends on its event long before.
constexpr std::chrono::seconds kEventBound{60};

TEST(HttpDownloadThread, RunsATransferAndHandsItsResultOver) {
    DownloadRig rig;
    const auto body = Pattern(64 * 1024);
    rig.server.Serve("/f", body);
    // A Downloader that was never started must return from Shutdown without blocking.
    Downloader download;
    download.Shutdown(kEventBound);  // never started: nothing to wait for
    ResultBox box;
    Downloader fresh;
    fresh.Start(rig.Request(rig.server.Url("/f")), rig.log.Events(), box.Taker());
    // Wait returns once the given number of results has arrived or the bound has passed.
    const auto results = box.Wait(1, kEventBound);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(CodeOf(results[0]), std::make_pair(DownloadCode::Ok, std::int64_t{0}));
    EXPECT_EQ(rig.LocalBytes(), body);
    EXPECT_EQ(rig.log.Of(Told::Started).size(), 1u);
}

TEST(HttpDownloadThread, StopEndsARunningTransferKeepingItsFile) {
    DownloadRig rig;
    sim::ServeOptions slow;
    slow.bytesPerSecond = 2000;
    rig.server.Serve("/slow", Pattern(20000), slow);  // 1 % every 100 ms
    // The stall time is raised so the stall check cannot end the slow transfer before the stop
    // does.
    rig.limits.lowSpeedTime = 30;
    Completion flowing;
    rig.log.onTold = [&flowing](const Told& t) {
        if (t.kind == Told::Percent) flowing.Set();
    };
    ResultBox box;  // outlives the downloader, whose thread hands results to it
    Downloader download;
    std::stop_source stop =
        download.Start(rig.Request(rig.server.Url("/slow")), rig.log.Events(), box.Taker());
    // Waiting for the first percentage makes the stop land in the middle of the body rather than
    // before the request.
    ASSERT_TRUE(flowing.WaitFor(kEventBound));
    stop.request_stop();

    const auto results = box.Wait(1, kEventBound);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(CodeOf(results[0]), std::make_pair(DownloadCode::Stopped, std::int64_t{0}));
    const auto kept = rig.LocalBytes();
    ASSERT_TRUE(kept.has_value()) << "a stopped transfer keeps its file";
    // Fewer bytes than the whole body show that the stop cut the transfer short.
    EXPECT_LT(kept->size(), 20000u);
}

// Whoever starts and stops transfers is never made to wait for one: here the first transfer is
// held inside its own event until the test lets it go, which the test can do only if starting
// the second and stopping the first came back at once.
TEST(HttpDownloadThread, StartAndStopNeverWaitForARunningTransfer) {
    DownloadRig rig;
    const auto body = Pattern(5000);
    rig.server.Serve("/held", body);
    rig.server.Serve("/next", body);
    Completion inside, release;
    // released is written on the transfer's thread inside the Started handler and is read only
    // after box.Wait has received both results.
    bool released = false;
    EventLog held;
    held.onTold = [&](const Told& t) {
        if (t.kind != Told::Started) return;
        inside.Set();
        // The transfer's thread blocks here until release is set or the bound passes, so the first
        // transfer stays running while the main thread acts.
        released = release.WaitFor(kEventBound);
    };
    ResultBox box;  // outlives the downloader, whose thread hands results to it
    Downloader download;
    std::stop_source first =
        download.Start(rig.Request(rig.server.Url("/held")), held.Events(), box.Taker());
    ASSERT_TRUE(inside.WaitFor(kEventBound));

    DownloadRequest next = rig.Request(rig.server.Url("/next"));
    // The second transfer writes to its own file so the held transfer's file is not disturbed.
    next.localFile = rig.folder.File("next");
    download.Start(next, {}, box.Taker());
    first.request_stop();
    release.Set();

    const auto results = box.Wait(2, kEventBound);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(released) << "the held transfer had to run out its bound";
    // Results arrive in start order, because the Downloader runs one transfer after another.
    EXPECT_EQ(results[0].code, DownloadCode::Stopped) << "one after another, in order";
    EXPECT_EQ(results[1].code, DownloadCode::Ok);
    EXPECT_EQ(ReadBytes(next.localFile), body);
}

// Each transfer has its own bounds: a cap that refused one body does not hold for the next.
TEST(HttpDownloadThread, ATransferKeepsOnlyItsOwnBounds) {
    DownloadRig rig;
    const auto body = Pattern(5000);
    rig.server.Serve("/f", body);
    ResultBox box;  // outlives the downloader, whose thread hands results to it
    Downloader download;
    DownloadRequest capped = rig.Request(rig.server.Url("/f"));
    // Both bounds are tiny, so the capped transfer fails on whichever trips first. That is why
    // only "not Ok" is checked for it.
    capped.limits.maxSize = 10;
    capped.limits.timeoutMs = 10;
    download.Start(capped, {}, box.Taker());
    // The second request takes the rig's unchanged limits and must succeed on the same file.
    download.Start(rig.Request(rig.server.Url("/f")), {}, box.Taker());

    const auto results = box.Wait(2, kEventBound);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[0].code, DownloadCode::Ok);
    EXPECT_EQ(results[1].code, DownloadCode::Ok);
    EXPECT_EQ(rig.LocalBytes(), body);
}

// Shutdown stops what runs and what waits, hands over no result after it, and lets the thread
// go; a Start after it queues nothing.
TEST(HttpDownloadThread, ShutdownStopsEverythingAndHandsNothingOver) {
    DownloadRig rig;
    sim::ServeOptions trickle;
    trickle.bytesPerSecond = 20;  // about a minute for the whole body
    rig.server.Serve("/slow", Pattern(1200), trickle);
    // Like the stall time above, this is raised so that only Shutdown ends the trickling transfer.
    rig.limits.lowSpeedTime = 120;
    Completion started;
    rig.log.onTold = [&started](const Told& t) {
        if (t.kind == Told::Started) started.Set();
    };
    ResultBox box;  // outlives the downloader, whose thread hands results to it
    Downloader download;
    download.Start(rig.Request(rig.server.Url("/slow")), rig.log.Events(), box.Taker());
    // With no event hooks, this transfer waits in the queue behind the first.
    download.Start(rig.Request(rig.server.Url("/slow")), {}, box.Taker());
    ASSERT_TRUE(started.WaitFor(kEventBound));

    // Shutdown stops both the running and the queued transfer and returns once the thread has
    // gone.
    download.Shutdown(kEventBound);
    download.Start(rig.Request(rig.server.Url("/slow")), {}, box.Taker());
    // No result reaches the box for the stopped running transfer, the dropped queued one, or the
    // Start made after Shutdown.
    EXPECT_EQ(box.Count(), 0u);
    EXPECT_EQ(rig.server.RequestCount("/slow"), 1u) << "the queued transfer never asked";
}

}  // namespace
}  // namespace veltro::test
