/*
 * Runs a version check on the downloader's side and hands its verdict to the host's thread. Start
 * stops the earlier transfer, gives the new check the next number in the shared counter and starts
 * a download. Tell wraps the download's callbacks so that they run on the host only while that
 * number is still the latest. The verdict is judged before it is posted: a transfer that never
 * began, was stopped or failed gives a Failed or Cancelled outcome. A good transfer has its file
 * read, removed and parsed, and its first line converted from GBK.
 */
#include "app/check_version.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "identity/gbk_text.h"
#include "texts/texts.h"

namespace veltro {

namespace {

// The version file as the check's own thread reads it, so that the window's thread touches no
// file; nullopt when it cannot be opened. It is removed once read.
std::optional<std::string> TakeVersionFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    in.close();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing, so the content already read is
    // still returned.
    std::filesystem::remove(path, ec);
    return content.str();
}

VersionCheckResult ReadVersionFile(const VersionCheckRequest& request) {
    const std::optional<std::string> content = TakeVersionFile(request.localFile);
    if (!content) {
        return {{},
                Outcome::Failed(texts::kVersionCheckFailed, "the downloaded version file is gone"),
                {},
                {}};
    }
    VersionFile file = ParseVersionFile(*content);
    if (!file.ok) {
        return {{},
                Outcome::Failed(texts::kVersionCheckFailed,
                                request.versionUrl + ": the version file lacks its two lines"),
                {},
                {}};
    }
    // The publisher writes its version file in GBK; the window's texts are UTF-8.
    const auto& raw = file.line1;
    // The GBK converter takes bytes, so the string's chars are viewed as unsigned bytes of the
    // same length.
    std::string line1 = GbkToUtf8({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
    Outcome outcome = Outcome::Done(texts::kNetVersion + line1);
    return {{}, std::move(outcome), std::move(file), std::move(line1)};
}

VersionCheckResult JudgeTransfer(const VersionCheckRequest& request, const DownloadResult& result) {
    if (!result.Started()) {
        return {result.notStarted,
                Outcome::Failed(result.notStarted, "download of " + request.versionUrl),
                {},
                {}};
    }
    // A stopped transfer is reported as Cancelled before the general Ok test, so a stop never
    // shows as a failure.
    if (result.code == DownloadCode::Stopped) return {{}, Outcome::Cancelled(), {}, {}};
    if (!result.Ok()) {
        return {{},
                Outcome::Failed(texts::kVersionCheckFailed,
                                request.versionUrl + ": " + DescribeDownloadResult(result)),
                {},
                {}};
    }
    return ReadVersionFile(request);
}

}  // namespace

void VersionChecker::Tell(std::uint64_t check, std::function<void()> work) {
    // The weak pointer lets a task that runs after the checker is gone find the counter expired
    // and do nothing. The number comparison drops the tasks of a check that has since been
    // replaced.
    host.PostTask([latest = std::weak_ptr<std::uint64_t>(latest), check, work = std::move(work)] {
        const auto current = latest.lock();
        if (current && *current == check) work();
    });
}

void VersionChecker::Start(VersionCheckRequest request, Events events) {
    stop.request_stop();
    // Pre-increment, so the first check is 1 and the tasks of every earlier check stop matching.
    const std::uint64_t check = ++*latest;
    DownloadRequest transfer{.url = request.versionUrl, .localFile = request.localFile};
    transfer.limits.maxSize = kVersionFileCap;
    transfer.limits.timeoutMs = request.bounds.versionCheckTimeoutMs;
    transfer.limits.lowSpeedLimit = request.bounds.lowSpeedLimit;
    transfer.limits.lowSpeedTime = request.bounds.lowSpeedTime;
    DownloadEvents transferEvents{.started = [this, check, started = std::move(events.started)](
                                                 std::uint64_t length, std::uint32_t) {
        Tell(check, [started, length] { started(static_cast<std::uint32_t>(length)); });
    }};
    stop = downloader.Start(std::move(transfer), std::move(transferEvents),
                            [this, check, request = std::move(request),
                             ended = std::move(events.ended)](const DownloadResult& result) {
                                Tell(check,
                                     [ended, judged = JudgeTransfer(request, result)]() mutable {
                                         ended(std::move(judged));
                                     });
                            });
}

void VersionChecker::Stop() {
    stop.request_stop();
}

void VersionChecker::Shutdown(std::chrono::milliseconds bound) {
    // Bumping the number first makes every task already posted for the running check find a stale
    // number and do nothing.
    ++*latest;
    stop.request_stop();
    downloader.Shutdown(bound);
}

}  // namespace veltro
