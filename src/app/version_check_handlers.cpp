#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/texts.h"
#include "app/veltro_dlg.h"
#include "network/version_check.h"

namespace veltro {

void CVeltroDlg::SetNetwork(std::string folder, ArchiverHost* archiverHost, VersionHosts hosts) {
    privateFolder = std::move(folder);
    archivers = archiverHost;
    versionHosts = std::move(hosts);
}

std::string CVeltroDlg::TempPathFor(const std::string& name) const {
    return (std::filesystem::path(privateFolder) / name).string();
}

void CVeltroDlg::StartVersionCheck() {
    versionUrl = ChooseVersionUrl(device.brandBlock, versionHosts);
    if (versionUrl.empty() || privateFolder.empty()) return;
    view.SetControlText(kIdStatusLine, texts::kFetchingVersion);
    // A check of an earlier connection may still run: it ends before the downloader is reused.
    m_download.m_bStop = 1;
    m_download.Terminate();
    versionCheckActive = 1;
    m_download.Init(&host, versionUrl, TempPathFor(kVersionFileName), "", "", "", "", "",
                    kAccessPreconfig, false, false, false, 0.0, 0);
    m_download.m_nMaxSize = kVersionFileCap;
    const std::string error = m_download.Start(false);
    if (!error.empty()) {
        m_download.Terminate();
        view.SetControlText(kIdStatusLine, error);
        versionCheckActive = 0;
        view.EnableControl(kIdOpen, true);
    } else {
        view.EnableControl(kIdOpen, false);
    }
    netVersion = 0;
}

void CVeltroDlg::OnDownloadStarted(std::uint64_t length) {
    downloadTotal = static_cast<std::uint32_t>(length);
    view.SetProgressRange(0, static_cast<int>(downloadTotal));
    view.SetProgressPos(0);
}

void CVeltroDlg::OnDownloadSpeed(std::uint64_t speedTimes100000, std::int64_t received) {
    if (versionCheckActive) return;
    view.SetProgressPos(static_cast<int>(received));
    view.SetProgressText(
        DownloadSpeedText(downloadTotal, static_cast<std::uint64_t>(received), speedTimes100000));
}

void CVeltroDlg::OnDownloadFinished(std::uint64_t result) {
    // The package transfer runs in the worker and is ended there; only a check's thread is
    // joined here.
    if (versionCheckActive) m_download.Terminate();
    view.EnableControl(kIdOpen, true);
    if (result == DL_STOPPED) return;
    if (result != DL_OK) {
        if (versionCheckActive) {
            versionCheckActive = 0;
            netVersion = -1;
            view.SetControlText(kIdStatusLine, texts::kVersionCheckFailed);
        } else {
            downloadError = texts::kDownloadFailed;
            view.SetProgressText(downloadError);
        }
        return;
    }
    if (versionCheckActive) {
        versionCheckActive = 0;
        ReadVersionFile();
    } else {
        OnDownloadSpeed(0, downloadTotal);
    }
}

void CVeltroDlg::ReadVersionFile() {
    const std::string path = TempPathFor(kVersionFileName);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        netVersion = -1;
        view.SetControlText(kIdStatusLine, texts::kVersionCheckFailed);
        return;
    }
    std::ostringstream content;
    content << in.rdbuf();
    in.close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    const VersionFile file = ParseVersionFile(content.str());
    if (!file.ok) {
        netVersion = -1;
        view.SetControlText(kIdStatusLine, texts::kVersionCheckFailed);
        return;
    }
    netVersion = file.version;
    packageUrl = file.packageUrl;
    view.SetControlText(kIdStatusLine, texts::kNetVersion + file.line1);
    if (m_hid.connected) view.EnableControl(kIdUpdate, true);
}

}  // namespace veltro
