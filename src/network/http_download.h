#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "network/transfer_bounds.h"

namespace veltro {

// How a transfer ended. A failure (SessionFailed to HttpStatus) deletes the local file; Ok and
// Stopped leave it as far as it was written. The detail of SessionFailed to StatusUnreadable is
// the transport's error code (a CURLcode on Linux, a WinHTTP or system error code on Windows), or
// errno when the local file could not be written; HttpStatus carries the HTTP status.
enum class DownloadCode {
    Ok,
    SessionFailed,     // no session, unknown access type, session option refused
    RequestFailed,     // no answer: name, connection, TLS, redirects, protocol
    TransferFailed,    // the body failed: broken off, stalled, too big, file not written
    StatusUnreadable,  // the status code could not be read
    HttpStatus,        // a status other than 200, 206, 401 and 407
    Stopped,           // the stop token was seen, or the caller refused the connection
};

// How the transfer reaches the server: 0 the system's proxy settings (curl's proxy environment
// variables on Linux, the system's settings on Windows); 1 direct, whatever the system says; 2
// the named proxy.
inline constexpr std::int32_t kAccessPreconfig = 0;
inline constexpr std::int32_t kAccessDirect = 1;
inline constexpr std::int32_t kAccessProxy = 2;

// The user agent sent when the request names none: the application's name.
inline constexpr const char* kDefaultAgent = "Update";

// Servers on the open internet can be slow, hostile or broken, so every transfer is bounded:
// connecting gives up after connectTimeoutMs; an answer that stays below lowSpeedLimit bytes per
// second for lowSpeedTime seconds is abandoned, so a stalled or trickling server cannot hold a
// thread forever; timeoutMs (0: none) bounds the whole transfer; maxSize (0: none) refuses a
// larger body, announced or not, and maxUnannouncedSize a larger body that came without a
// Content-Length. The body of a 401/407 answer, read only to be dropped, is held to the same caps.
struct DownloadLimits {
    std::int32_t connectTimeoutMs = 15000;
    std::int32_t lowSpeedLimit = kLowSpeedLimit;
    std::int32_t lowSpeedTime = kLowSpeedTime;
    std::int32_t maxRedirects = 5;
    std::int32_t timeoutMs = 0;
    std::uint64_t maxSize = 0;
    std::uint64_t maxUnannouncedSize = 0;
};

struct Credentials {
    std::string user{};
    std::string password{};
};

// What one transfer fetches, and how. The program fetches with everything but the two names and
// the limits at these values; the rest is there for proxies, logins and resumed transfers.
struct DownloadRequest {
    std::string url{};  // without a scheme, "http://" is put before it
    std::string localFile{};
    std::string proxy{};  // with kAccessProxy
    Credentials proxyLogin{};
    Credentials serverLogin{};
    std::string agent{};  // empty: kDefaultAgent
    std::int32_t accessType = kAccessPreconfig;
    bool failIfExists = false;  // refuse an existing local file when the offset is 0
    bool promptProxyLogin = false;
    bool promptServerLogin = false;
    double speedLimit = 0.0;       // bytes per millisecond; 0 or less: no limit
    std::int32_t startOffset = 0;  // used as unsigned; 0: the whole file, no Range header
    DownloadLimits limits{};
};

// What the transfer tells its caller while it runs, on the transfer's thread. Each may be empty.
struct DownloadEvents {
    // The answer was accepted: its Content-Length (0 when it has none) and the start offset.
    std::function<void(std::uint64_t contentLength, std::uint32_t startOffset)> started{};
    // The percentage of the whole file (the start offset counts as done), whenever it changes.
    std::function<void(std::uint32_t percent)> percent{};
    // At most once a second: KB/s times 100000, and the bytes of the body received so far.
    std::function<void(std::uint64_t speedTimes100000, std::uint64_t received)> speed{};
    // Just before the request is sent; false ends the transfer as stopped, before any request.
    std::function<bool()> connecting{};
    // After a 401 (server) or 407 (proxy) answer when the request had no user name for it and
    // the matching prompt flag is set: credentials to send the request again with, or none.
    std::function<std::optional<Credentials>(long status)> promptLogin{};
};

// How one transfer ended, with its cause.
struct DownloadResult {
    // Why the transfer never began (the URL does not parse, the local file cannot be made); no
    // event was told then, and code and detail mean nothing.
    std::string notStarted{};
    DownloadCode code = DownloadCode::Ok;
    std::int64_t detail = 0;      // transport code, errno or HTTP status, as the code says
    std::string url{};            // of the last request: behind redirects, where it ended
    std::int32_t redirects = 0;   // how many were followed to get there
    std::uint64_t announced = 0;  // the accepted answer's Content-Length; 0 when it had none

    bool Started() const { return notStarted.empty(); }
    bool Ok() const { return Started() && code == DownloadCode::Ok; }
};

// The cause of a result: "HTTP status 404", "request failed: Couldn't connect to server (code
// 7)", behind a redirect also where it ended; a transfer that never began gives its reason.
// Empty for a good one.
std::string DescribeDownloadResult(const DownloadResult& result);

// True for a body refused by a size cap, whether by its announced length before any of it was
// read or while it was read.
bool PassedSizeCap(const DownloadResult& result);

// Milliseconds of a steady clock: the time base of the progress reports.
std::uint64_t DownloadTickMs();

// Fetches one file over HTTP or HTTPS into the local file, on the caller's thread, with the
// system's transport (libcurl on Linux, WinHTTP on Windows). Only http and https are spoken, also
// after a redirect, and no host in the reserved "invalid" domain is looked up, first URL or
// redirect; https uses the system's normal certificate and host name checks. A stop is seen at
// the next piece of the body; while nothing arrives, within about a second on Linux (curl's
// progress callback polls the token) and at once on Windows (the wait closes the request).
DownloadResult Download(const DownloadRequest& request, std::stop_token stop,
                        const DownloadEvents& events = {});

// Runs transfers one after another on a thread of its own, so that whoever starts one never
// waits for it: Start queues the transfer and returns its stop source; the result goes to done
// on the transfer's thread, as the last thing the transfer does. Stopping one transfer does not
// wait for it either; only Shutdown and the destructor wait, boundedly.
class Downloader {
  public:
    using Done = std::function<void(DownloadResult)>;

    Downloader() = default;
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Queues a transfer behind the ones before it; stopping the source before it runs ends it as
    // stopped without a request. After Shutdown nothing is queued and done is never called.
    std::stop_source Start(DownloadRequest request, DownloadEvents events, Done done);
    // Stops every queued and running transfer and lets the thread go: waits at most bound for
    // it to end, and past that until the running transfer's next stop check (about a second),
    // never killing it. Later Starts queue nothing.
    void Shutdown(std::chrono::milliseconds bound);

  private:
    struct Job {
        DownloadRequest request;
        DownloadEvents events;
        Done done;
        std::stop_source stop;
    };
    void Work();
    std::optional<Job> Next();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    std::stop_source running;  // the transfer on the thread now; stopped by Shutdown
    bool closing = false;
    bool ended = false;  // the thread has left its loop
    // Held while a result is handed over, so that none is handed over once Shutdown has begun.
    std::mutex reporting;
    std::thread thread;
};

}  // namespace veltro
