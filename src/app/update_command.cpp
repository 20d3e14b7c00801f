#include "app/texts.h"
#include "app/veltro_dlg.h"
#include "network/fetch_package.h"
#include "update/archive.h"
#include "update/update_worker.h"

namespace veltro {

void CVeltroDlg::OnUpdate() {
    if (!m_hid.connected) {
        view.ShowMessage(texts::kNotConnected, "", MessageIcon::Error);
        return;
    }
    if (netVersion > 0 && device.dataVersion > 0 && device.dataVersion >= netVersion &&
        !view.AskYesNo(texts::kAlreadyCurrentQuestion, texts::kAppTitle)) {
        return;
    }
    if (workerRunning) return;
    // The package is fetched with the same downloader: a check still running ends first.
    if (versionCheckActive) {
        m_download.m_bStop = 1;
        m_download.Terminate();
        versionCheckActive = 0;
    }
    if (workerThread.joinable()) workerThread.join();  // the previous run has ended
    closing = 0;
    workerRunning = true;
    workerThread = std::thread([this, context = MakeUpdateContext()]() mutable {
        UpdateWorker(context);
        workerRunning = false;
    });
}

// Taken on the window's thread, so the worker works on copies of the chosen file and URL.
UpdateContext CVeltroDlg::MakeUpdateContext() {
    return UpdateContext{
        .hid = m_hid,
        .device = device,
        .view = view,
        .closing = closing,
        .writePhase = writePhase,
        .bytesDone = bytesDone,
        .bytesTotal = bytesTotal,
        .progressTicks = progressTicks,
        .modelTableFormat = modelTableFormat,
        .reservedSize = reservedSize,
        .localFile = localFile,
        .packageUrl = packageUrl,
        .onWindowThread = [this](std::function<void()> work) { host.PostTask(std::move(work)); },
        .refreshProgress = [this] { RefreshProgress(); },
        .refreshConnectionState = [this] { RefreshConnectionState(); },
        .fetchPackage = archivers ? std::function<FetchedPackage()>([this, url = packageUrl] {
            FetchContext fetch{
                m_download,
                host,
                view,
                *archivers,
                privateFolder,
                url,
                [this] { return closing != 0; },
                [this](std::function<void()> work) { host.PostTask(std::move(work)); }};
            return FetchPackage(fetch);
        })
                                  : std::function<FetchedPackage()>(),
        .deleteTree = [](const std::string& folder) { DeleteTree(folder); },
    };
}

void CVeltroDlg::RefreshProgress() {
    if (progressTicks == 0) progressPrefix = view.ProgressText();
    const std::uint32_t ticks = ++progressTicks;
    const std::uint32_t done = bytesDone;
    view.SetProgressPos(static_cast<int>(done));
    view.SetProgressText(ProgressText(progressPrefix, ticks, done, bytesTotal));
}

}  // namespace veltro
