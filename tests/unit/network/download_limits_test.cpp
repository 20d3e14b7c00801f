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
    const DownloadResult result = rig.Fetch(rig.server.Url("/p.zip"));

    EXPECT_EQ(result.code, DownloadCode::Ok);
    EXPECT_EQ(result.announced, 0u);
    EXPECT_EQ(rig.LocalBytes(), body);
    const auto started = rig.log.Of(Told::Started);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].value, 0u);
    EXPECT_TRUE(rig.log.Of(Told::Percent).empty());
    const auto speeds = rig.log.Of(Told::Speed);
    ASSERT_FALSE(speeds.empty());
    EXPECT_GT(speeds[0].extra, 0u);
    EXPECT_LE(speeds[0].extra, body.size());
    // Bytes over more than a second, in KB/s times 100000: well under the pace it was sent at.
    EXPECT_GT(speeds[0].value, 0u);
    EXPECT_LT(speeds[0].value, 100000u * 24000 / 1024);
}

TEST(HttpDownloadLimits, StopInTheReadLoopKeepsWhatWasWritten) {
    DownloadRig rig;
    const auto body = Pattern(200000);
    sim::ServeOptions options;
    options.bytesPerSecond = 400000;  // pieces of 20000 bytes, 50 ms apart
    rig.server.Serve("/p.zip", body, options);
    int percents = 0;
    rig.log.onTold = [&](const Told& t) {
        if (t.kind == Told::Percent && ++percents == 2) rig.stop.request_stop();
    };
    const DownloadResult result = rig.Fetch(rig.server.Url("/p.zip"));

    EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::Stopped, std::int64_t{0}));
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
        EXPECT_EQ(rig.Fetch(rig.server.Url("/p.zip"), offset).code, DownloadCode::Ok) << c.label;

        ASSERT_EQ(rig.server.Requests().size(), 1u);
        EXPECT_EQ(rig.server.Requests()[0].range, "bytes=4000-") << c.label;
        const auto started = rig.log.Of(Told::Started);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].value, body.size() - offset) << c.label;
        EXPECT_EQ(started[0].extra, static_cast<std::uint64_t>(offset)) << c.label;
        const auto percents = rig.log.Of(Told::Percent);
        ASSERT_FALSE(percents.empty());
        EXPECT_GE(percents.front().value, 40u) << c.label << ": the offset counts as done";
        EXPECT_EQ(percents.back().value, 100u) << c.label;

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
    EXPECT_EQ(CodeOf(rig.Fetch(rig.server.Url("/p.zip"), 1000)),
              std::make_pair(DownloadCode::HttpStatus, std::int64_t{416}));
    EXPECT_FALSE(rig.LocalExists());
}

TEST(HttpDownloadLimits, RedirectsAreFollowedWithinBoundsAndOnlyToHttp) {
    struct Case {
        const char* label;
        std::string target;
        std::pair<DownloadCode, std::int64_t> result;
    };
    const std::vector<Case> cases{
        {"to another path", "/real.txt", {DownloadCode::Ok, 0}},
        {"loop", "/loop", {DownloadCode::RequestFailed, kCurlTooManyRedirects}},
        {"to a file URL",
         "file:///etc/passwd",
         {DownloadCode::RequestFailed, kCurlUnsupportedProtocol}},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.server.Serve("/real.txt", "real");
        rig.server.ServeRedirectLoop("/loop");
        sim::ServeOptions options;
        options.redirectTo = c.target;
        rig.server.Serve("/start", "", options);
        EXPECT_EQ(CodeOf(rig.Fetch(rig.server.Url("/start"))), c.result) << c.label;

        EXPECT_EQ(rig.LocalExists(), c.result.first == DownloadCode::Ok) << c.label;
        EXPECT_LE(rig.server.Requests().size(), 1u + rig.limits.maxRedirects) << c.label;
    }
}

// Web servers send a small page with a redirect; its body, however it comes or breaks off, is
// dropped and never taken for the file, and the Location is read at the answer's first byte.
TEST(HttpDownloadLimits, ARedirectIsFollowedWhateverItsBody) {
    struct Shape {
        const char* label;
        void (*apply)(sim::ServeOptions&);
    };
    // A gzip stream of "<html>moved</html>", as a server that compresses regardless sends it.
    static const std::string kGzipPage(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\xc9\x28\xc9\xcd\xb1\xcb\xcd\x2f\x4b"
        "\x4d\xb1\xd1\x07\xb3\x01\x89\xff\xf1\x23\x12\x00\x00\x00",
        34);
    const Shape shapes[] = {
        {"an HTML page", [](sim::ServeOptions&) {}},
        {"no body", [](sim::ServeOptions& o) { o.redirectBody = ""; }},
        {"a chunked page", [](sim::ServeOptions& o) { o.chunked = true; }},
        {"a gzip-encoded page",
         [](sim::ServeOptions& o) {
             o.redirectBody = kGzipPage;
             o.contentEncoding = "gzip";
         }},
        {"a page cut short", [](sim::ServeOptions& o) { o.cutAfter = 10; }},
        {"a chunked page cut short",
         [](sim::ServeOptions& o) {
             o.chunked = true;
             o.cutAfter = 10;
         }},
        {"a relative Location", [](sim::ServeOptions& o) { o.redirectTo = "real.txt"; }},
    };
    for (const int status : {301, 302, 303, 307, 308}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::to_string(status) + ", " + shape.label);
            DownloadRig rig;
            rig.server.Serve("/dir/real.txt", "real");
            sim::ServeOptions options;
            options.redirectTo = "/dir/real.txt";
            options.redirectStatus = status;
            shape.apply(options);
            rig.server.Serve("/dir/start", "", options);
            const DownloadResult result = rig.Fetch(rig.server.Url("/dir/start"));

            EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::Ok, std::int64_t{0}));
            EXPECT_EQ(result.url, rig.server.Url("/dir/real.txt"));
            EXPECT_EQ(result.redirects, 1);
            const auto local = rig.LocalBytes();
            ASSERT_TRUE(local.has_value());
            EXPECT_EQ(std::string(local->begin(), local->end()), "real");
        }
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
        std::pair<DownloadCode, std::int64_t> result;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"no such path", "/gone.zip", {DownloadCode::HttpStatus, 404}, "HTTP status 404"},
        {"nothing listens",
         closedUrl,
         {DownloadCode::RequestFailed, kCurlCouldntConnect},
         "connect"},
        {"https on a plain server",
         "https",
         {DownloadCode::RequestFailed, kCurlSslConnectError},
         "SSL"},
        {"a reserved name",
         "http://update.invalid/p.zip",
         {DownloadCode::RequestFailed, kCurlCouldntResolveHost},
         "resolve"},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        // Long enough for a handshake on a loaded machine; nothing here waits for it to pass.
        rig.limits.connectTimeoutMs = 60000;
        const std::string https = "https://127.0.0.1:" + std::to_string(rig.server.Port()) + "/x";
        const std::string target = c.target == "https" ? https : c.target;
        sim::ServeOptions options;
        options.redirectTo = target;
        rig.server.Serve("/start", "", options);
        const DownloadResult result = rig.Fetch(rig.server.Url("/start"));

        EXPECT_EQ(CodeOf(result), c.result) << c.label;
        EXPECT_FALSE(rig.LocalExists()) << c.label;
        const std::string where = target.starts_with("/") ? rig.server.Url(target) : target;
        const std::string described = DescribeDownloadResult(result);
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
    DownloadRequest request = rig.Request("http://127.0.0.1:1/start");
    request.proxy = proxy;
    request.accessType = kAccessProxy;
    const DownloadResult result = rig.Run(request);

    EXPECT_EQ(CodeOf(result),
              std::make_pair(DownloadCode::RequestFailed, std::int64_t{kCurlCouldntResolveHost}));
    ASSERT_EQ(rig.server.Requests().size(), 1u);
    EXPECT_EQ(rig.server.Requests()[0].path, "/start");
    EXPECT_EQ(result.url, "http://update.invalid/p.zip");
    EXPECT_EQ(result.redirects, 1);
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
        // The handshake is part of the connection's bound; a loaded machine can take longer than
        // the rig's second to have the plain server refuse it, which would end as a time-out.
        rig.limits.connectTimeoutMs = 60000;
        rig.server.Serve("/x", "x");
        const DownloadResult result =
            rig.Fetch(c.scheme + "://127.0.0.1:" + std::to_string(rig.server.Port()) + "/x");
        EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::RequestFailed, c.detail))
            << c.scheme;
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
    EXPECT_EQ(rig.Fetch(rig.server.Url("/p.zip"), 4000).code, DownloadCode::Ok);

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
        DownloadCode result;
        std::optional<std::uint64_t> cutAfter = std::nullopt;
    };
    const Case cases[] = {
        {"at the cap", 4096, false, DownloadCode::Ok},
        {"announced over the cap", 4097, false, DownloadCode::TransferFailed},
        {"unannounced over the cap", 1u << 30, true, DownloadCode::TransferFailed},
        // Had the body been read, its end after the headers would be a partial file.
        {"announced over the cap, refused before the body", std::uint64_t{1} << 40, false,
         DownloadCode::TransferFailed, 0},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        sim::ServeOptions options;
        options.padTo = c.padTo;
        options.chunked = c.chunked;
        options.cutAfter = c.cutAfter;
        rig.server.Serve("/v.txt", "20120315\r\n", options);
        rig.limits.maxSize = 4096;
        const DownloadResult result = rig.Fetch(rig.server.Url("/v.txt"));

        EXPECT_EQ(result.code, c.result) << c.label;
        if (c.result == DownloadCode::Ok) {
            EXPECT_EQ(rig.LocalBytes()->size(), 4096u) << c.label;
        } else {
            EXPECT_EQ(result.detail, kCurlFileSizeExceeded) << c.label;
            EXPECT_TRUE(PassedSizeCap(result)) << c.label;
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
        std::pair<DownloadCode, std::int64_t> result;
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
        {"announced, over the unannounced cap", announced, 0, {DownloadCode::Ok, 0}},
        {"endless, unannounced", endless, 0, {DownloadCode::TransferFailed, kCurlFileSizeExceeded}},
        {"endless 401 body",
         endlessLogin,
         0,
         {DownloadCode::TransferFailed, kCurlFileSizeExceeded}},
        {"past the whole-transfer bound",
         steady,
         500,
         {DownloadCode::TransferFailed, kCurlTimedOut}},
    };
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.server.Serve("/p.zip", "PK", c.options);
        rig.limits.maxSize = 1 << 16;
        rig.limits.maxUnannouncedSize = 4096;
        rig.limits.timeoutMs = c.timeoutMs;
        const auto start = std::chrono::steady_clock::now();
        const DownloadResult result = rig.Fetch(rig.server.Url("/p.zip"));

        EXPECT_EQ(CodeOf(result), c.result) << c.label;
        EXPECT_EQ(rig.LocalExists(), c.result.first == DownloadCode::Ok) << c.label;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.label;
    }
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
        DownloadResult result;
        {
            const FileSizeLimit limit(64 * 1024);
            result = rig.Fetch(rig.server.Url("/p.zip"));
        }
        EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::TransferFailed, std::int64_t{EFBIG}))
            << c.label;
        EXPECT_EQ(rig.log.Of(Told::Started).size(), 1u) << c.label;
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
        rig.limits.lowSpeedLimit = 100;  // bytes per second, for one second
        rig.server.Serve("/p.zip", Pattern(10000), c.options);
        WriteBytes(rig.Local(), Pattern(50));
        const DownloadResult result = rig.Fetch(rig.server.Url("/p.zip"));

        EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::TransferFailed, c.detail))
            << c.label;
        EXPECT_EQ(rig.log.Of(Told::Started).size(), 1u) << c.label;
        EXPECT_FALSE(rig.LocalExists()) << c.label;
    }
}

}  // namespace
}  // namespace veltro::test
