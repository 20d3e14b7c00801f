#include "app/fetch_package.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "network/http_download.h"
#include "publisher/package_names.h"
#include "texts/texts.h"
#include "update/archive.h"

namespace veltro {

namespace {

namespace fs = std::filesystem;

// The window shows the transfer's last text when it makes the step that ends the transfer; the
// worker waits this long at most for it before going on with its own texts.
constexpr std::chrono::milliseconds kWindowCatchUpWait{2000};
// The pause after the archiver before its folder is searched, as the publisher's packages were
// made for: an archiver's helper may still be closing files.
constexpr std::chrono::milliseconds kAfterArchiverPause{500};

// The most a package may take, and whether the free space rather than the cap set it.
struct PackageRoom {
    std::uint64_t bytes = 0;
    bool byFreeSpace = false;
};

std::string AmountOfBytes(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                             : std::to_string(bytes) + " bytes";
}

std::string RoomText(const PackageRoom& room) {
    return AmountOfBytes(room.bytes) +
           (room.byFreeSpace ? " (what the disk of the private folder has free, less " +
                                   AmountOfBytes(kUnpackFreeSpaceMargin) + ")"
                             : " (the package cap)");
}

// Why the package did not arrive; room is what its body was allowed to take.
std::string DownloadCause(const DownloadResult& result, const PackageRoom& room) {
    if (!PassedSizeCap(result)) return DescribeDownloadResult(result);
    if (result.announced > room.bytes) {
        return "the package announces " + std::to_string(result.announced) + " bytes, more than " +
               RoomText(room);
    }
    return "the package grew past " + RoomText(room);
}

// The transfer's progress goes to the bar as steps of the state; the transport keeps them
// rate-limited (the speed once a second).
DownloadEvents BarEvents(FetchContext& context) {
    return {
        .started =
            [&context](std::uint64_t length, std::uint32_t) {
                context.tell([length](ProgramState& state) {
                    change::DownloadStarted(state, static_cast<std::uint32_t>(length));
                });
            },
        .speed =
            [&context](std::uint64_t speed, std::uint64_t received) {
                context.tell([speed, received](ProgramState& state) {
                    change::DownloadProgress(state, static_cast<std::uint32_t>(received), speed);
                });
            },
    };
}

// The bar ends full, or with the download error; a stopped transfer leaves its last text.
void TellTransferEnd(FetchContext& context, DownloadCode code) {
    if (code == DownloadCode::Stopped) return;
    if (code == DownloadCode::Ok) return context.tell(change::DownloadFinished);
    context.tell(
        [](ProgramState& state) { change::DownloadFailedText(state, texts::kDownloadFailed); });
}

// The worker's own texts must come after the transfer's last one, so it waits (boundedly) for
// the window to get there.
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

// What a package may take on disk. A server may send without end or announce anything, and the
// private folder is often in RAM: the package gets no more than the cap, and no more than its
// disk has free less the margin that unpacking keeps, so that it cannot take the room its own
// unpacking and the system need.
PackageRoom RoomForPackage(const fs::path& folder, std::uint64_t cap) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    // An unknown free space leaves the cap, and the folder's own limits, to end the transfer.
    if (ec) return {cap, false};
    const std::uint64_t free =
        space.available > kUnpackFreeSpaceMargin ? space.available - kUnpackFreeSpaceMargin : 0;
    return free < cap ? PackageRoom{free, true} : PackageRoom{cap, false};
}

// Empty on success, else why the package did not arrive.
std::optional<Outcome> Download(FetchContext& context, const std::string& packagePath) {
    const PackageRoom room =
        RoomForPackage(fs::path(packagePath).parent_path(), context.bounds.packageSizeCap);
    // A cap of 0 would mean none to the downloader: nothing is asked for at all.
    if (room.bytes == 0) {
        return Outcome::Failed(texts::kDownloadFailed,
                               context.packageUrl +
                                   ": no room for the package: the disk of the "
                                   "private folder has no more than " +
                                   AmountOfBytes(kUnpackFreeSpaceMargin) + " free");
    }
    DownloadRequest request{.url = context.packageUrl, .localFile = packagePath};
    // The bound holds for the announced length, before any of the body is read, and for the
    // body itself, whatever the header said.
    request.limits.maxSize = room.bytes;
    request.limits.lowSpeedLimit = context.bounds.lowSpeedLimit;
    request.limits.lowSpeedTime = context.bounds.lowSpeedTime;
    // A window that closes stops the transfer at its next piece (or within a second while
    // nothing arrives).
    const DownloadResult result = veltro::Download(request, context.cancel, BarEvents(context));
    if (!result.Started()) {
        return Outcome::Failed(result.notStarted, "download of " + context.packageUrl);
    }
    TellTransferEnd(context, result.code);
    WaitForWindow(context);
    if (result.Ok()) return std::nullopt;
    return Outcome::Failed(texts::kDownloadFailed,
                           context.packageUrl + ": " + DownloadCause(result, room));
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
    // The names come from the server: one that would leave the private folder, or name another
    // entry there than it says, is not used.
    if (!IsSafeName(baseName) || !IsSafeName(fileName)) {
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
