#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/outcome.h"
#include "app/ports.h"
#include "network/http_download.h"
#include "network/transfer_bounds.h"
#include "publisher/version_check.h"

namespace veltro {

// One version check: where the publisher's version file is and where it is fetched to.
struct VersionCheckRequest {
    std::string versionUrl;
    std::string localFile;  // removed once read
    TransferBounds bounds;
};

// How a version check ended.
struct VersionCheckResult {
    // Why the transfer never began (empty when it began): no event was told then.
    std::string notStarted;
    // Done with the window's text for a version file read, Cancelled when stopped, Failed with
    // the cause otherwise; for a transfer that never began, Failed with it as the cause.
    Outcome outcome;
    std::optional<VersionFile> file;  // the version file, when one was read
    std::string line1;                // its first line in UTF-8 (the publisher writes GBK)
};

// Runs version checks on a thread of its own: whoever starts one never waits for it, and the
// file is fetched, read and removed there. Events and the result reach the host's thread, and
// only those of the latest check: a check replaced by another or shut down tells nothing more.
class VersionChecker {
  public:
    struct Events {
        // The accepted answer's length (0 when it has none): the bar's range.
        std::function<void(std::uint32_t length)> started;
        std::function<void(VersionCheckResult result)> ended;
    };

    explicit VersionChecker(Host& host) : host(host) {}
    ~VersionChecker() { Shutdown(std::chrono::milliseconds(0)); }
    VersionChecker(const VersionChecker&) = delete;
    VersionChecker& operator=(const VersionChecker&) = delete;

    // Stops the running check, if any; its transfer runs out before this one begins.
    void Start(VersionCheckRequest request, Events events);
    // Asks the running check to stop; its result, Cancelled unless it had already ended, still
    // comes.
    void Stop();
    // Stops every check and lets the thread go, waiting at most about bound (see Downloader).
    void Shutdown(std::chrono::milliseconds bound);

  private:
    // Runs work on the host's thread if check is still the latest.
    void Tell(std::uint64_t check, std::function<void()> work);

    Host& host;
    Downloader downloader;
    std::stop_source stop;
    // The latest check's number, shared with the tasks posted to the host: a task outlives the
    // checker when the host runs it after the checker has gone.
    std::shared_ptr<std::uint64_t> latest = std::make_shared<std::uint64_t>(0);
};

}  // namespace veltro
