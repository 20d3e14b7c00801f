#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "device/cancellation.h"
#include "unit/network/download_rig.h"
#include "unit/network/transfer_cases.h"

// The same table of transfers on every system. On Linux the test serves them itself; the
// Windows build runs under wine, where the local update server (cpp-httplib) is not built: the
// server of the Linux build answers there, on 127.0.0.1, and its address comes in
// VELTRO_TEST_UPDATE_SERVER.

namespace veltro::test {
namespace {

// Each system's detail for each cause.
std::int64_t DetailOf(Cause cause) {
#ifdef _WIN32
    constexpr std::int64_t kSizeCap = 223;             // ERROR_FILE_TOO_LARGE
    constexpr std::int64_t kTimedOut = 12002;          // ERROR_WINHTTP_TIMEOUT
    constexpr std::int64_t kScheme = 12006;            // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
    constexpr std::int64_t kReserved = 12007;          // ERROR_WINHTTP_NAME_NOT_RESOLVED
    constexpr std::int64_t kTooManyRedirects = 12156;  // ERROR_WINHTTP_REDIRECT_FAILED
#else
    constexpr std::int64_t kSizeCap = 63;           // CURLE_FILESIZE_EXCEEDED
    constexpr std::int64_t kTimedOut = 28;          // CURLE_OPERATION_TIMEDOUT
    constexpr std::int64_t kScheme = 1;             // CURLE_UNSUPPORTED_PROTOCOL
    constexpr std::int64_t kReserved = 6;           // CURLE_COULDNT_RESOLVE_HOST
    constexpr std::int64_t kTooManyRedirects = 47;  // CURLE_TOO_MANY_REDIRECTS
#endif
    switch (cause) {
        case Cause::None:
            return 0;
        case Cause::HttpStatus404:
            return 404;
        case Cause::SizeCap:
            return kSizeCap;
        case Cause::TimedOut:
            return kTimedOut;
        case Cause::SchemeRefused:
            return kScheme;
        case Cause::ReservedName:
            return kReserved;
        case Cause::TooManyRedirects:
            return kTooManyRedirects;
    }
    return -1;
}

// Where the cases are served: "http://127.0.0.1:PORT", without a path.
class CaseServer {
  public:
    CaseServer() {
#ifdef _WIN32
        if (const char* address = std::getenv("VELTRO_TEST_UPDATE_SERVER")) base = address;
#else
        server = std::make_unique<sim::UpdateServer>();
        if (server->Start()) {
            ServeTransferCases(*server);
            base = server->Url("");
        }
#endif
    }
    bool Ready() const {
        return !base.empty();
    }
    std::string Url(const std::string& path) const {
        return base + path;
    }

  private:
#ifndef _WIN32
    std::unique_ptr<sim::UpdateServer> server;
#endif
    std::string base;
};

TEST(TransferCases, EndAlikeOnEverySystem) {
    CaseServer server;
    ASSERT_TRUE(server.Ready()) << "no local update server (VELTRO_TEST_UPDATE_SERVER)";
    const auto plain = CaseBody(kPlainSize, 7);
    for (const TransferCase& c : TransferCases()) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        EventLog log;
        const std::string local = folder.File("Tmp");
        const auto start = std::chrono::steady_clock::now();
        const auto where = [&](const std::string& path) {
            return c.viaProxy ? kBehindProxy + path : server.Url(path);
        };
        DownloadRequest request{.url = where(c.path),
                                .localFile = local,
                                .serverLogin = c.serverLogin,
                                .limits = c.limits};
        if (c.viaProxy) {
            request.accessType = kAccessProxy;
            request.proxy = server.Url("").substr(std::string("http://").size());
        }
        const DownloadResult result = Download(request, {}, log.Events());

        EXPECT_EQ(CodeOf(result), std::make_pair(c.code, DetailOf(c.cause)))
            << DescribeDownloadResult(result);
        EXPECT_EQ(result.redirects, c.redirects);
        EXPECT_EQ(result.url, c.endedAt.starts_with("/") ? where(c.endedAt) : c.endedAt);
        EXPECT_EQ(PassedSizeCap(result), c.cause == Cause::SizeCap);
        if (c.code == DownloadCode::Ok) {
            EXPECT_EQ(ReadBytes(local), c.plainBody ? plain : std::vector<std::uint8_t>{});
            const auto started = log.Of(Told::Started);
            ASSERT_EQ(started.size(), 1u) << "told once, for the answer that was taken";
            EXPECT_EQ(started[0].value, c.announced);
            const auto percents = log.Of(Told::Percent);
            if (c.plainBody && c.announced > 0) {
                ASSERT_FALSE(percents.empty());
                EXPECT_EQ(percents.back().value, 100u);
            } else {
                EXPECT_TRUE(percents.empty()) << "no percentage of an unknown or empty whole";
            }
        } else {
            EXPECT_FALSE(std::filesystem::exists(local)) << "a failure leaves no file";
            if (c.redirects > 0 && c.code != DownloadCode::HttpStatus) {
                EXPECT_NE(DescribeDownloadResult(result).find(", at " + result.url + " (after "),
                          std::string::npos)
                    << DescribeDownloadResult(result);
            }
        }
        // Every bound ends its transfer long before this; only a bound that does not hold
        // would come near it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// A stop, from another thread, ends a transfer that is still coming in; what was written
// stays.
TEST(TransferCases, AStopEndsASlowTransfer) {
    CaseServer server;
    ASSERT_TRUE(server.Ready()) << "no local update server (VELTRO_TEST_UPDATE_SERVER)";
    TempFolder folder;
    EventLog log;
    Completion flowing;
    log.onTold = [&flowing](const Told& t) {
        if (t.kind == Told::Percent) flowing.Set();
    };
    ResultBox box;  // outlives the downloader, whose thread hands results to it
    Downloader download;
    const std::string local = folder.File("Tmp");
    std::stop_source stop =
        download.Start({.url = server.Url("/slow.bin"), .localFile = local, .limits = CaseLimits()},
                       log.Events(), box.Taker());
    ASSERT_TRUE(flowing.WaitFor(std::chrono::seconds(60)));
    stop.request_stop();

    const auto results = box.Wait(1, std::chrono::seconds(60));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(CodeOf(results[0]), std::make_pair(DownloadCode::Stopped, std::int64_t{0}));
    const auto kept = ReadBytes(local);
    ASSERT_TRUE(kept.has_value()) << "a stopped transfer keeps its file";
    EXPECT_LT(kept->size(), kSlowSize);
    const auto whole = CaseBody(kSlowSize, 11);
    EXPECT_TRUE(std::equal(kept->begin(), kept->end(), whole.begin()));
}

// A port on 127.0.0.1 that takes connections (the system's backlog does) and never answers.
class SilentServer {
  public:
    SilentServer() {
#ifdef _WIN32
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 4) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~SilentServer() {
#ifdef _WIN32
        if (client != INVALID_SOCKET) closesocket(client);
        closesocket(listener);
        if (started) WSACleanup();
#else
        if (client >= 0) close(client);
        close(listener);
#endif
    }

    // Takes the client's connection, which it then leaves unanswered; false when none came
    // within the bound.
    bool AwaitClient(std::chrono::seconds bound) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval wait{static_cast<long>(bound.count()), 0};
        if (select(static_cast<int>(listener) + 1, &readable, nullptr, nullptr, &wait) != 1) {
            return false;
        }
        client = accept(listener, nullptr, nullptr);
        return true;
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(port) + "/v.txt";
    }
    int port = 0;

  private:
#ifdef _WIN32
    using socklen_t = int;
    SOCKET listener = INVALID_SOCKET;
    SOCKET client = INVALID_SOCKET;
    bool started = false;
#else
    int listener = -1;
    int client = -1;
#endif
};

// A stop ends a transfer whose request waits for an answer that never comes, long before the
// transfer's own bound (ten minutes without a byte) would.
TEST(TransferCases, AStopEndsAWaitForASilentServer) {
    SilentServer silent;
    ASSERT_NE(silent.port, 0);
    TempFolder folder;
    DownloadLimits limits = CaseLimits();
    limits.lowSpeedTime = 600;
    ResultBox box;  // outlives the downloader, whose thread hands results to it
    Downloader download;
    const auto start = std::chrono::steady_clock::now();
    std::stop_source stop = download.Start(
        {.url = silent.Url(), .localFile = folder.File("Tmp"), .limits = limits}, {}, box.Taker());
    // The request has been sent, or is about to be: its answer is what it waits for now.
    ASSERT_TRUE(silent.AwaitClient(std::chrono::seconds(60)));
    stop.request_stop();

    const auto results = box.Wait(1, std::chrono::seconds(60));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, DownloadCode::Stopped) << DescribeDownloadResult(results[0]);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace veltro::test
