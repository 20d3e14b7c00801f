#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "unit/network/download_rig.h"

namespace veltro::test {
namespace {

// libcurl's codes as they arrive in lParam.
constexpr std::int64_t kCurlUnsupportedProtocol = 1;
constexpr std::int64_t kCurlCouldntResolveHost = 6;
constexpr std::int64_t kCurlCouldntConnect = 7;
constexpr std::int64_t kCurlPartialFile = 18;
constexpr std::int64_t kCurlTimedOut = 28;
constexpr std::int64_t kCurlSslConnectError = 35;
constexpr std::int64_t kCurlTooManyRedirects = 47;
constexpr std::int64_t kCurlFileSizeExceeded = 63;

bool IsPrefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(HttpDownloadLimits, AnswerWithoutLengthGivesSpeedButNoPercentage) {
    DownloadRig rig;
    const auto body = Pattern(24000);
    sim::ServeOptions options;
    options.chunked = true;
    options.bytesPerSecond = 20000;  // a little over a second: one speed report
    rig.server.Serve("/p.zip", body, options);
    ASSERT_EQ(rig.Fetch(rig.server.Url("/p.zip")), "");

    EXPECT_EQ(rig.sink.Result().first, DL_OK);
    EXPECT_EQ(rig.LocalBytes(), body);
    const auto started = rig.sink.Of(WM_DOWNLOAD_STARTED);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].wParam, 0u);
    EXPECT_TRUE(rig.sink.Of(WM_DOWNLOAD_PERCENT).empty());
    const auto speeds = rig.sink.Of(WM_DOWNLOAD_SPEED);
    ASSERT_FALSE(speeds.empty());
    EXPECT_GT(speeds[0].lParam, 0);
    EXPECT_LE(speeds[0].lParam, static_cast<std::int64_t>(body.size()));
    // Bytes over more than a second, in KB/s times 100000: well under the pace it was sent at.
    EXPECT_GT(speeds[0].wParam, 0u);
    EXPECT_LT(speeds[0].wParam, 100000u * 24000 / 1024);
}

TEST(HttpDownloadLimits, StopInTheReadLoopKeepsWhatWasWritten) {
    DownloadRig rig;
    const auto body = Pattern(200000);
    sim::ServeOptions options;
    options.bytesPerSecond = 400000;  // pieces of 20000 bytes, 50 ms apart
    rig.server.Serve("/p.zip", body, options);
    int percents = 0;
    rig.sink.onPost = [&](std::uint32_t message, std::uint64_t, std::int64_t) {
        if (message == WM_DOWNLOAD_PERCENT && ++percents == 2) rig.download.m_bStop = 1;
    };
    ASSERT_EQ(rig.Fetch(rig.server.Url("/p.zip")), "");

    EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_STOPPED}, std::int64_t{0}));
    EXPECT_EQ(percents, 2) << "nothing read after the stop";
    const auto kept = rig.LocalBytes();
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->empty());
    EXPECT_LT(kept->size(), body.size());
    EXPECT_TRUE(IsPrefix(*kept, body));
}

TEST(HttpDownloadLimits, StartOffsetAsksForTheRestAndCountsTheOffset) {
    struct Case {
        const char* label;
        std::optional<std::size_t> existing;  // bytes already there, none: no file
    };
    const Case cases[] = {{"longer file is cut", 9000},
                          {"shorter file is extended", 100},
                          {"file of just that length is kept", 4000},
                          {"missing file", std::nullopt}};
    const auto body = Pattern(10000);
    const std::int32_t offset = 4000;
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.server.Serve("/p.zip", body);
        if (c.existing) {
            WriteBytes(rig.Local(),
                       std::vector<std::uint8_t>(body.begin(),
                                                 body.begin() + static_cast<long>(*c.existing)));
        }
        ASSERT_EQ(rig.Fetch(rig.server.Url("/p.zip"), offset), "") << c.label;

        EXPECT_EQ(rig.sink.Result().first, DL_OK) << c.label;
        ASSERT_EQ(rig.server.Requests().size(), 1u);
        EXPECT_EQ(rig.server.Requests()[0].range, "bytes=4000-") << c.label;
        const auto started = rig.sink.Of(WM_DOWNLOAD_STARTED);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].wParam, body.size() - offset) << c.label;
        EXPECT_EQ(started[0].lParam, offset) << c.label;
        const auto percents = rig.sink.Of(WM_DOWNLOAD_PERCENT);
        ASSERT_FALSE(percents.empty());
        EXPECT_GE(percents.front().wParam, 40u) << c.label << ": the offset counts as done";
        EXPECT_EQ(percents.back().wParam, 100u) << c.label;

        auto expected = body;
        const std::size_t before = c.existing.value_or(0);
        if (before < static_cast<std::size_t>(offset)) {
            std::fill(expected.begin() + static_cast<long>(before), expected.begin() + offset, 0);
        }
        EXPECT_EQ(rig.LocalBytes(), expected) << c.label;
    }
}

TEST(HttpDownloadLimits, OffsetPastTheEndIsRefusedAndTheFileGoes) {
    DownloadRig rig;
    rig.server.Serve("/p.zip", Pattern(1000));
    WriteBytes(rig.Local(), Pattern(1000));
    ASSERT_EQ(rig.Fetch(rig.server.Url("/p.zip"), 1000), "");
    EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_ERR_HTTP_STATUS}, std::int64_t{416}));
    EXPECT_FALSE(rig.LocalExists());
}

TEST(HttpDownloadLimits, RedirectsAreFollowedWithinBoundsAndOnlyToHttp) {
    struct Case {
        const char* label;
        std::string target;
        std::pair<int, std::int64_t> result;
    };
    const std::vector<Case> cases{
        {"to another path", "/real.txt", {DL_OK, 0}},
        {"loop", "/loop", {DL_ERR_REQUEST, kCurlTooManyRedirects}},
        {"to a file URL", "file:///etc/passwd", {DL_ERR_REQUEST, kCurlUnsupportedProtocol}},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.server.Serve("/real.txt", "real");
        rig.server.ServeRedirectLoop("/loop");
        sim::ServeOptions options;
        options.redirectTo = c.target;
        rig.server.Serve("/start", "", options);
        ASSERT_EQ(rig.Fetch(rig.server.Url("/start")), "") << c.label;

        EXPECT_EQ(rig.sink.Result(), c.result) << c.label;
        EXPECT_EQ(rig.LocalExists(), c.result.first == DL_OK) << c.label;
        EXPECT_LE(rig.server.Requests().size(), 1u + rig.download.m_nMaxRedirects) << c.label;
    }
}

// Each hop is judged as the first URL is, and a failure behind a redirect names what failed and
// the URL where it did.
TEST(HttpDownloadLimits, AFailureBehindARedirectNamesItsCauseAndWhere) {
    sim::UpdateServer closed;  // a port where nothing listens any more
    ASSERT_TRUE(closed.Start());
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/p.zip";
    closed.Stop();
    struct Case {
        const char* label;
        std::string target;  // a path of the rig's server, else a URL
        std::pair<int, std::int64_t> result;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"no such path", "/gone.zip", {DL_ERR_HTTP_STATUS, 404}, "HTTP status 404"},
        {"nothing listens", closedUrl, {DL_ERR_REQUEST, kCurlCouldntConnect}, "connect"},
        {"https on a plain server", "https", {DL_ERR_REQUEST, kCurlSslConnectError}, "SSL"},
        {"a reserved name",
         "http://update.invalid/p.zip",
         {DL_ERR_REQUEST, kCurlCouldntResolveHost},
         "resolve"},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        // Long enough for a handshake on a loaded machine; nothing here waits for it to pass.
        rig.download.m_nConnectTimeoutMs = 60000;
        const std::string https = "https://127.0.0.1:" + std::to_string(rig.server.Port()) + "/x";
        const std::string target = c.target == "https" ? https : c.target;
        sim::ServeOptions options;
        options.redirectTo = target;
        rig.server.Serve("/start", "", options);
        ASSERT_EQ(rig.Fetch(rig.server.Url("/start")), "") << c.label;

        EXPECT_EQ(rig.sink.Result(), c.result) << c.label;
        EXPECT_FALSE(rig.LocalExists()) << c.label;
        const std::string where = target.starts_with("/") ? rig.server.Url(target) : target;
        const std::string described = rig.download.DescribeResult(c.result.first, c.result.second);
        EXPECT_NE(described.find(c.cause), std::string::npos) << c.label << ": " << described;
        EXPECT_NE(described.find(", at " + where + " (after 1 redirect)"), std::string::npos)
            << c.label << ": " << described;
    }
}

// Through a proxy any name would be fetched: only the judgement of the hop keeps a redirect to
// a reserved name from being asked for.
TEST(HttpDownloadLimits, ARedirectToAReservedNameIsNeverAskedFor) {
    DownloadRig rig;
    rig.server.Serve("/p.zip", "the package");
    sim::ServeOptions options;
    options.redirectTo = "http://update.invalid/p.zip";
    rig.server.Serve("/start", "", options);
    const std::string proxy = "127.0.0.1:" + std::to_string(rig.server.Port());
    rig.download.Init(&rig.sink, {.url = "http://127.0.0.1:1/start",
                                  .localFile = rig.Local(),
                                  .proxy = proxy,
                                  .accessType = kAccessProxy});
    ASSERT_EQ(rig.download.Start(true), "");

    EXPECT_EQ(rig.sink.Result(),
              std::make_pair(int{DL_ERR_REQUEST}, std::int64_t{kCurlCouldntResolveHost}));
    ASSERT_EQ(rig.server.Requests().size(), 1u);
    EXPECT_EQ(rig.server.Requests()[0].path, "/start");
    EXPECT_EQ(rig.download.m_strLastUrl, "http://update.invalid/p.zip");
}

TEST(HttpDownloadLimits, OnlyHttpAndHttpsAreSpoken) {
    struct Case {
        std::string scheme;
        std::int64_t detail;
    };
    const Case cases[] = {
        {"ftp", kCurlUnsupportedProtocol},
        {"https", kCurlSslConnectError},  // a plain HTTP server: no handshake
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.server.Serve("/x", "x");
        ASSERT_EQ(rig.Fetch(c.scheme + "://127.0.0.1:" + std::to_string(rig.server.Port()) + "/x"),
                  "");
        EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_ERR_REQUEST}, c.detail)) << c.scheme;
        EXPECT_FALSE(rig.LocalExists()) << c.scheme;
    }
}

TEST(HttpDownloadLimits, WholeAnswerToARangeRequestIsWrittenAfterTheOffset) {
    DownloadRig rig;
    const auto body = Pattern(10000);
    sim::ServeOptions options;
    options.ranges = false;
    rig.server.Serve("/p.zip", body, options);
    WriteBytes(rig.Local(), Pattern(6000, 3));
    ASSERT_EQ(rig.Fetch(rig.server.Url("/p.zip"), 4000), "");

    EXPECT_EQ(rig.sink.Result().first, DL_OK);
    EXPECT_EQ(rig.server.Requests().at(0).range, "bytes=4000-");
    auto expected = Pattern(6000, 3);
    expected.resize(4000);
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(rig.LocalBytes(), expected);
}

TEST(HttpDownloadLimits, SizeCapFailsALargerBody) {
    struct Case {
        const char* label;
        std::uint64_t padTo;
        bool chunked;
        int result;
        std::optional<std::uint64_t> cutAfter = std::nullopt;
    };
    const Case cases[] = {
        {"at the cap", 4096, false, DL_OK},
        {"announced over the cap", 4097, false, DL_ERR_TRANSFER},
        {"unannounced over the cap", 1u << 30, true, DL_ERR_TRANSFER},
        // Had the body been read, its end after the headers would be a partial file.
        {"announced over the cap, refused before the body", std::uint64_t{1} << 40, false,
         DL_ERR_TRANSFER, 0},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        sim::ServeOptions options;
        options.padTo = c.padTo;
        options.chunked = c.chunked;
        options.cutAfter = c.cutAfter;
        rig.server.Serve("/v.txt", "20120315\r\n", options);
        rig.Init(rig.server.Url("/v.txt"));
        rig.download.m_nMaxSize = 4096;
        ASSERT_EQ(rig.download.Start(true), "") << c.label;

        EXPECT_EQ(rig.sink.Result().first, c.result) << c.label;
        if (c.result == DL_OK) {
            EXPECT_EQ(rig.LocalBytes()->size(), 4096u) << c.label;
        } else {
            EXPECT_EQ(rig.sink.Result().second, kCurlFileSizeExceeded) << c.label;
            EXPECT_FALSE(rig.LocalExists()) << c.label;
        }
    }
}

// A body without a Content-Length is held to its own cap, a dropped 401 body to the body cap,
// and the whole transfer to its time bound; an announced body is held only to the body cap.
TEST(HttpDownloadLimits, UnannouncedAndLoginBodiesAndSlowTransfersAreBounded) {
    constexpr std::uint64_t kEndless = std::uint64_t{1} << 40;
    struct Case {
        const char* label;
        sim::ServeOptions options;
        std::int32_t timeoutMs;
        std::pair<int, std::int64_t> result;
    };
    sim::ServeOptions announced;
    announced.padTo = 8192;
    sim::ServeOptions endless;
    endless.chunked = true;
    endless.padTo = kEndless;
    sim::ServeOptions endlessLogin = endless;
    endlessLogin.status = 401;
    sim::ServeOptions steady;  // above the speed floor, yet too slow for the time bound
    steady.bytesPerSecond = 8192;
    steady.padTo = 60000;
    const Case cases[] = {
        {"announced, over the unannounced cap", announced, 0, {DL_OK, 0}},
        {"endless, unannounced", endless, 0, {DL_ERR_TRANSFER, kCurlFileSizeExceeded}},
        {"endless 401 body", endlessLogin, 0, {DL_ERR_TRANSFER, kCurlFileSizeExceeded}},
        {"past the whole-transfer bound", steady, 500, {DL_ERR_TRANSFER, kCurlTimedOut}},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.server.Serve("/p.zip", "PK", c.options);
        rig.Init(rig.server.Url("/p.zip"));
        rig.download.m_nMaxSize = 1 << 16;
        rig.download.m_nMaxUnannouncedSize = 4096;
        rig.download.m_nTimeoutMs = c.timeoutMs;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(rig.download.Start(true), "") << c.label;

        EXPECT_EQ(rig.sink.Result(), c.result) << c.label;
        EXPECT_EQ(rig.LocalExists(), c.result.first == DL_OK) << c.label;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.label;
    }
}

TEST(HttpDownloadLimits, InitClearsTheSizeCap) {
    DownloadRig rig;
    rig.download.m_nMaxSize = 10;
    rig.download.m_nMaxUnannouncedSize = 10;
    rig.download.m_nTimeoutMs = 10;
    rig.Init("http://127.0.0.1/");
    EXPECT_EQ(rig.download.m_nMaxSize, 0u);
    EXPECT_EQ(rig.download.m_nMaxUnannouncedSize, 0u);
    EXPECT_EQ(rig.download.m_nTimeoutMs, 0);
    EXPECT_EQ(rig.download.m_nLowSpeedTime, 1) << "the other bounds stay";
}

// The process may write no more than this many bytes into any file while it lives; the writes
// past it fail with EFBIG, as they would on a full disk with ENOSPC.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

// Writes to the local file are gathered, so the failure may come while the body flows or only
// when the file is closed at its end; either way it is the transfer's failure.
TEST(HttpDownloadLimits, LocalFileThatCannotTakeTheBodyFailsAndGoes) {
    struct Case {
        const char* label;
        std::size_t bodySize;
    };
    const Case cases[] = {{"fails while the body flows", 3u << 20},
                          {"fails when the file is closed", 200000}};
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.server.Serve("/p.zip", Pattern(c.bodySize));
        std::string started;
        {
            const FileSizeLimit limit(64 * 1024);
            started = rig.Fetch(rig.server.Url("/p.zip"));
        }
        ASSERT_EQ(started, "") << c.label;

        EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_ERR_TRANSFER}, std::int64_t{EFBIG}))
            << c.label;
        EXPECT_EQ(rig.sink.Of(WM_DOWNLOAD_STARTED).size(), 1u) << c.label;
        EXPECT_FALSE(rig.LocalExists()) << c.label;
    }
}

TEST(HttpDownloadLimits, BrokenBodiesFailAndLeaveNoFile) {
    struct Case {
        const char* label;
        sim::ServeOptions options;
        std::int64_t detail;
    };
    sim::ServeOptions truncated;
    truncated.cutAfter = 3000;
    sim::ServeOptions truncatedChunked = truncated;
    truncatedChunked.chunked = true;
    sim::ServeOptions nothingSent;
    nothingSent.cutAfter = 0;
    sim::ServeOptions trickle;
    trickle.bytesPerSecond = 40;  // under the bound set below
    const std::vector<Case> cases{
        {"announces more than it sends", truncated, kCurlPartialFile},
        {"chunked, cut off", truncatedChunked, kCurlPartialFile},
        {"headers only", nothingSent, kCurlPartialFile},
        {"trickle below the stall bound", trickle, kCurlTimedOut},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.download.m_nLowSpeedLimit = 100;  // bytes per second, for one second
        rig.server.Serve("/p.zip", Pattern(10000), c.options);
        WriteBytes(rig.Local(), Pattern(50));
        ASSERT_EQ(rig.Fetch(rig.server.Url("/p.zip")), "") << c.label;

        EXPECT_EQ(rig.sink.Result(), std::make_pair(int{DL_ERR_TRANSFER}, c.detail)) << c.label;
        EXPECT_EQ(rig.sink.Of(WM_DOWNLOAD_STARTED).size(), 1u) << c.label;
        EXPECT_FALSE(rig.LocalExists()) << c.label;
    }
}

}  // namespace
}  // namespace veltro::test
