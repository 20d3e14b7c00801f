#include "app/fetch_package.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "network/version_check.h"
#include "texts/texts.h"
#include "update/archive.h"

namespace veltro {

namespace {

namespace fs = std::filesystem;

// The window shows the transfer's last text when it handles the finished message; the worker
// waits this long at most for it before going on with its own texts.
constexpr std::chrono::milliseconds kWindowCatchUpWait{2000};
// The pause after the archiver before its folder is searched, as the publisher's packages were
// made for: an archiver's helper may still be closing files.
constexpr std::chrono::milliseconds kAfterArchiverPause{500};

// Passes the transfer's messages on to the window and keeps the result of the transfer, so the
// worker knows it without waiting for the window to have handled the message.
class ResultTap : public MessageSink {
  public:
    explicit ResultTap(MessageSink& window) : window(window) {}
    void Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override {
        if (message == WM_DOWNLOAD_FINISHED) {
            std::lock_guard lock(mutex);
            result = static_cast<int>(wParam);
            detail = lParam;
        }
        window.Post(message, wParam, lParam);
    }
    int Result() const {
        std::lock_guard lock(mutex);
        return result;
    }
    std::string Cause() const {
        std::lock_guard lock(mutex);
        return result < 0 ? "the transfer ended without a result"
                          : DescribeDownloadResult(result, detail);
    }

  private:
    MessageSink& window;
    mutable std::mutex mutex;
    int result = -1;  // no result posted
    std::int64_t detail = 0;
};

// The window shows the transfer's last progress text when it handles the finished message; the
// worker's own texts must come after it, so it waits (boundedly) for the window to get there.
void WaitForWindow(FetchContext& context) {
    if (!context.onWindowThread) return;
    auto reached = std::make_shared<Completion>();
    context.onWindowThread([reached] { reached->Set(); });
    reached->WaitFor(kWindowCatchUpWait, context.cancel);
}

FetchedPackage Fail(FetchedPackage fetched, Outcome failure, const std::string& folder = {}) {
    fetched.failure = std::move(failure);
    fetched.folderToOpen = folder;
    return fetched;
}

// A server may send without end, and the private folder is often in RAM: the body may take
// what the folder has free, and without a Content-Length no more than the package cap.
void SetSizeCaps(CHttpDownload& download, const std::string& packagePath) {
    std::error_code ec;
    const fs::space_info space = fs::space(fs::path(packagePath).parent_path(), ec);
    // An unknown free space leaves the folder's own limits to end the transfer.
    download.m_nMaxSize = ec ? 0 : std::max<std::uintmax_t>(space.available, 1);
    download.m_nMaxUnannouncedSize = TransferBounds::FromEnvironment().packageSizeCap;
}

// Empty on success, else why the package did not arrive.
std::optional<Outcome> Download(FetchContext& context, const std::string& packagePath) {
    ResultTap tap(context.window);
    context.download.Init(&tap, {.url = context.packageUrl, .localFile = packagePath});
    SetSizeCaps(context.download, packagePath);
    std::string startError;
    {
        // A window that closes stops the transfer at its next piece (or within a second
        // while nothing arrives).
        const std::stop_callback stopOnCancel(context.cancel,
                                              [&context] { context.download.m_bStop = 1; });
        startError = context.download.Start(true);
    }
    context.download.m_hNotifyWnd =
        &context.window;  // the tap ends here; nothing may post to it afterwards
    if (!startError.empty())
        return Outcome::Failed(startError, "download of " + context.packageUrl);
    WaitForWindow(context);
    if (tap.Result() == DL_OK) return std::nullopt;
    return Outcome::Failed(texts::kDownloadFailed, context.packageUrl + ": " + tap.Cause());
}

std::string ArchiverCause(const UnpackResult& unpacked) {
    const std::string name = unpacked.archiver ? std::string(unpacked.archiver->name) : "archiver";
    switch (unpacked.status) {
        case UnpackStatus::Unpacked:
            return name + " exited with status " + std::to_string(unpacked.run.exitCode);
        case UnpackStatus::NotStarted:
            return name + " could not be started";
        case UnpackStatus::TimedOut:
            return name + " did not end within its time limit";
        case UnpackStatus::FolderNotReady:
            return "the unpack folder could not be prepared: " + unpacked.folderProblem;
        default:
            return name + " did not run";
    }
}

std::string AmountOfBytes(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                             : std::to_string(bytes) + " bytes";
}

// Why a package that passed an unpack cap was refused, naming the cap.
std::string TooLargeCause(const UnpackResult& unpacked, const UnpackCaps& caps) {
    const std::string name = unpacked.archiver ? std::string(unpacked.archiver->name) : "archiver";
    const std::string ended = "; " + name + " was ended";
    if (unpacked.run.passed == BoundPassed::Entries) {
        return "the package holds more than " + std::to_string(unpacked.bound.maxEntries) +
               " entries" + ended;
    }
    const std::string why = unpacked.bound.maxBytes < caps.maxBytes
                                ? " (what the disk of its folder has free, less a margin)"
                                : "";
    return "the package unpacks to more than " + AmountOfBytes(unpacked.bound.maxBytes) + why +
           ended;
}

}  // namespace

FetchedPackage FetchPackage(FetchContext& context) {
    FetchedPackage fetched;
    const std::string fileName = PackageFileName(context.packageUrl);
    const std::string baseName = PackageBaseName(fileName);
    // The names come from the server: one that would leave the private folder is not used.
    if (!IsSafeBaseName(baseName)) {
        return Fail(fetched, Outcome::Refused(texts::kNoUpdateFileFound,
                                              "unusable package name in " + context.packageUrl));
    }
    const fs::path folder = fs::path(context.privateFolder) / baseName;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fetched.packagePath = (folder / fileName).string();
    fetched.unpackFolder = (folder / kUnpackFolderName).string();
    if (ec) {
        return Fail(fetched,
                    Outcome::Failed(texts::kDownloadFailed,
                                    "cannot create " + folder.string() + ": " + ec.message()));
    }
    fs::remove(fetched.packagePath, ec);

    if (auto failure = Download(context, fetched.packagePath)) return Fail(fetched, *failure);
    if (!HasArchiveExtension(fetched.packagePath)) {
        return Fail(fetched,
                    Outcome::Refused(texts::kNoUpdateFileFound, "the package is no archive"),
                    folder.string());
    }
    context.tell(change::UnpackStarted);
    const UnpackResult unpacked =
        UnpackPackage(context.archivers, fetched.packagePath, fetched.unpackFolder, context.cancel,
                      kArchiverTimeLimitMs, context.unpackCaps);
    if (unpacked.status == UnpackStatus::NoArchiver) {
        return Fail(fetched,
                    Outcome::Refused(texts::kNoArchiver, "no installed archiver for this package"),
                    folder.string());
    }
    if (unpacked.status == UnpackStatus::Stopped) {
        return Fail(fetched, Outcome::Cancelled(texts::kUpdateFailed));
    }
    // The window tells of it as of any package without a usable update file; the worker
    // removes what was unpacked, as after every fetch.
    if (unpacked.status == UnpackStatus::TooLarge) {
        return Fail(
            fetched,
            Outcome::Failed(texts::kNoUpdateFileFound, TooLargeCause(unpacked, context.unpackCaps)),
            folder.string());
    }
    Completion().WaitFor(kAfterArchiverPause, context.cancel);
    // After a failed or timed-out run a half-written file may lie there: it is not searched.
    fetched.updateFile =
        unpacked.status == UnpackStatus::Unpacked
            ? FindUpdateFile(context.archivers.UnpackedFolders(), fetched.unpackFolder)
            : "";
    if (fetched.updateFile.empty()) {
        return Fail(fetched,
                    Outcome::Failed(texts::kNoUpdateFileFound,
                                    "no update file in the package; " + ArchiverCause(unpacked)),
                    folder.string());
    }
    return fetched;
}

}  // namespace veltro
