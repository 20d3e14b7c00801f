#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/controller.h"
#include "identity/gbk_text.h"
#include "publisher/version_check.h"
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
    std::filesystem::remove(path, ec);
    return content.str();
}

}  // namespace

void Controller::SetNetwork(std::string folder, ArchiverHost* archiverHost, VersionHosts hosts,
                            TransferBounds bounds) {
    privateFolder = std::move(folder);
    archivers = archiverHost;
    versionHosts = std::move(hosts);
    transferBounds = bounds;
}

std::string Controller::TempPathFor(const std::string& name) const {
    return (std::filesystem::path(privateFolder) / name).string();
}

// The check runs on the downloader's thread and hands its result back as a task; the window's
// thread never waits for it. A check of an earlier connection that still runs is asked to stop
// and runs out before this one begins; its result is not this check's and is dropped.
void Controller::StartVersionCheck() {
    std::string url = ChooseVersionUrl(device.brandBlock, versionHosts);
    if (url.empty() || privateFolder.empty()) {
        return Change(change::VersionCheckNotStarted, std::move(url));
    }
    versionCheckStop.request_stop();
    Change(change::VersionCheckStarted, url);
    const std::uint64_t check = ++versionCheckId;
    const std::string path = TempPathFor(kVersionFileName);
    DownloadRequest request{.url = std::move(url), .localFile = path};
    request.limits.maxSize = kVersionFileCap;
    request.limits.timeoutMs = transferBounds.versionCheckTimeoutMs;
    request.limits.lowSpeedLimit = transferBounds.lowSpeedLimit;
    request.limits.lowSpeedTime = transferBounds.lowSpeedTime;
    // Only the accepted answer's length reaches the window: the bar's range, as for a package;
    // the check's percentage and speed are not shown.
    DownloadEvents events{.started = [this, check](std::uint64_t length, std::uint32_t) {
        host.PostTask([this, check, length] {
            if (check == versionCheckId) {
                Change(change::DownloadStarted, static_cast<std::uint32_t>(length));
            }
        });
    }};
    versionCheckStop = downloader.Start(
        std::move(request), std::move(events), [this, check, path](DownloadResult result) {
            std::optional<std::string> content;
            if (result.Ok()) content = TakeVersionFile(path);
            host.PostTask(
                [this, check, result = std::move(result), content = std::move(content)]() mutable {
                    VersionFileFetched(check, std::move(result), std::move(content));
                });
        });
}

void Controller::VersionFileFetched(std::uint64_t check, DownloadResult result,
                                    std::optional<std::string> content) {
    if (closed || check != versionCheckId) return;
    // Stopped by the update button, which goes on with what the last good check found.
    if (!state.versionCheck.running) return;
    const std::string& url = state.versionCheck.versionUrl;
    if (!result.Started()) {
        Outcome outcome = Outcome::Failed(result.notStarted, "download of " + url);
        std::string cause = "the version check could not start: " + outcome.text;
        while (cause.ends_with('\n')) cause.pop_back();
        Change(change::VersionCheckCouldNotStart, result.notStarted, std::move(cause));
        return Report(Operation::VersionCheck, std::move(outcome));
    }
    Change(change::VersionCheckEnded);
    if (result.code == DownloadCode::Stopped) {
        return Report(Operation::VersionCheck, Outcome::Cancelled());
    }
    if (!result.Ok()) {
        return EndVersionCheck(Outcome::Failed(texts::kVersionCheckFailed,
                                               url + ": " + DescribeDownloadResult(result)));
    }
    ReadVersionFile(std::move(content));
}

// Ends the running check for the window at once; its transfer stops on its own thread, and its
// result, when it comes, changes nothing.
void Controller::StopVersionCheck() {
    versionCheckStop.request_stop();
    Change(change::VersionCheckEnded);
}

void Controller::EndVersionCheck(Outcome outcome) {
    if (outcome.Succeeded()) {
        Change(change::VersionCheckSucceeded);
    } else {
        Change(change::VersionCheckFailed, outcome.text, outcome.detail);
    }
    Report(Operation::VersionCheck, std::move(outcome));
}

void Controller::ReadVersionFile(std::optional<std::string> content) {
    if (!content) {
        return EndVersionCheck(
            Outcome::Failed(texts::kVersionCheckFailed, "the downloaded version file is gone"));
    }
    const VersionFile file = ParseVersionFile(*content);
    if (!file.ok) {
        return EndVersionCheck(Outcome::Failed(
            texts::kVersionCheckFailed,
            state.versionCheck.versionUrl + ": the version file lacks its two lines"));
    }
    // The publisher writes its version file in GBK; the window's texts are UTF-8.
    const auto& raw = file.line1;
    const std::string line1 =
        GbkToUtf8({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
    Change(change::VersionFileRead, file, line1, IsConnected());
    EndVersionCheck(Outcome::Done(texts::kNetVersion + line1));
}

}  // namespace veltro
