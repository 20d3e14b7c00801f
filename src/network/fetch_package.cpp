#include "network/fetch_package.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/texts.h"
#include "network/version_check.h"
#include "update/archive.h"

namespace veltro {

namespace {

namespace fs = std::filesystem;

// Passes the transfer's messages on to the window and keeps the result of the transfer, so the
// worker knows it without waiting for the window to have handled the message.
class ResultTap : public MessageSink {
  public:
    explicit ResultTap(MessageSink& window) : window(window) {}
    void Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override {
        if (message == WM_DOWNLOAD_FINISHED) {
            std::lock_guard lock(mutex);
            result = static_cast<int>(wParam);
        }
        window.Post(message, wParam, lParam);
    }
    int Result() const {
        std::lock_guard lock(mutex);
        return result;
    }

  private:
    MessageSink& window;
    mutable std::mutex mutex;
    int result = -1;  // no result posted
};

// The window shows the transfer's last progress text when it handles the finished message; the
// worker's own texts must come after it, so it waits (boundedly) for the window to get there.
void WaitForWindow(FetchContext& c) {
    if (!c.onWindowThread) return;
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> done = reached->get_future();
    c.onWindowThread([reached] { reached->set_value(); });
    done.wait_for(std::chrono::seconds(2));
}

FetchedPackage Fail(FetchedPackage fetched, const std::string& error, const std::string& folder) {
    fetched.error = error;
    fetched.folderToOpen = folder;
    return fetched;
}

std::string Download(FetchContext& c, const std::string& packagePath) {
    ResultTap tap(c.window);
    c.download.Init(&tap, c.packageUrl, packagePath, "", "", "", "", "", kAccessPreconfig, false,
                    false, false, 0.0, 0);
    const std::string startError = c.download.Start(true);
    c.download.m_hNotifyWnd = &c.window;  // the tap ends here; nothing may post to it afterwards
    if (!startError.empty()) return startError;
    WaitForWindow(c);
    return tap.Result() == DL_OK ? std::string() : texts::kDownloadFailed;
}

}  // namespace

FetchedPackage FetchPackage(FetchContext& c) {
    FetchedPackage fetched;
    const std::string fileName = PackageFileName(c.packageUrl);
    const std::string baseName = PackageBaseName(fileName);
    // The names come from the server: one that would leave the private folder is not used.
    if (!IsSafeBaseName(baseName)) return Fail(fetched, texts::kNoUpdateFileFound, "");
    const fs::path folder = fs::path(c.privateFolder) / baseName;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fetched.packagePath = (folder / fileName).string();
    fetched.unpackFolder = (folder / kUnpackFolderName).string();
    if (ec) return Fail(fetched, texts::kDownloadFailed, "");
    fs::remove(fetched.packagePath, ec);

    if (const std::string error = Download(c, fetched.packagePath); !error.empty()) {
        return Fail(fetched, error, "");
    }
    c.view.SetProgressPos(0);
    if (!HasArchiveExtension(fetched.packagePath)) {
        return Fail(fetched, texts::kNoUpdateFileFound, folder.string());
    }
    c.view.SetProgressText(texts::kUnpacking);
    const UnpackResult unpacked =
        UnpackPackage(c.archivers, fetched.packagePath, fetched.unpackFolder, c.stopRequested);
    if (unpacked.status == UnpackStatus::NoArchiver) {
        return Fail(fetched, texts::kNoArchiver, folder.string());
    }
    if (unpacked.status == UnpackStatus::Stopped) return Fail(fetched, texts::kUpdateFailed, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // After a failed or timed-out run a half-written file may lie there: it is not searched.
    fetched.updateFile =
        unpacked.status == UnpackStatus::Unpacked ? FindUpdateFile(fetched.unpackFolder) : "";
    if (fetched.updateFile.empty())
        return Fail(fetched, texts::kNoUpdateFileFound, folder.string());
    return fetched;
}

}  // namespace veltro
