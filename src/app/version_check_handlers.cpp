#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/veltro_dlg.h"
#include "identity/gbk_text.h"
#include "network/version_check.h"
#include "texts/texts.h"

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
    // A check of an earlier connection may still run: it ends before the downloader is reused.
    m_download.m_bStop = 1;
    m_download.Terminate();
    versionCheckActive = 1;
    m_download.Init(&host, {.url = versionUrl, .localFile = TempPathFor(kVersionFileName)});
    m_download.m_nMaxSize = kVersionFileCap;
    m_download.m_nTimeoutMs = TransferBounds::FromEnvironment().versionCheckTimeoutMs;
    const std::string error = m_download.Start(false);
    netVersion = 0;
    if (!error.empty()) {
        m_download.Terminate();
        versionCheckActive = 0;
        Change(change::VersionCheckCouldNotStart, error);
        Report(Operation::VersionCheck, Outcome::Failed(error, "download of " + versionUrl));
    } else {
        Change(change::VersionCheckStarted);
    }
}

void CVeltroDlg::EndVersionCheck(Outcome outcome) {
    if (!outcome.Succeeded()) {
        netVersion = -1;
        Change(change::VersionCheckFailed, outcome.text);
    }
    Report(Operation::VersionCheck, std::move(outcome));
}

void CVeltroDlg::OnDownloadStarted(std::uint64_t length) {
    downloadTotal = static_cast<std::uint32_t>(length);
    Change(change::DownloadStarted, downloadTotal);
}

void CVeltroDlg::OnDownloadSpeed(std::uint64_t speedTimes100000, std::int64_t received) {
    if (versionCheckActive) return;
    Change(
        change::DownloadProgress, static_cast<std::uint32_t>(received),
        DownloadSpeedText(downloadTotal, static_cast<std::uint64_t>(received), speedTimes100000));
}

void CVeltroDlg::OnDownloadFinished(std::uint64_t result, std::int64_t detail) {
    // The package transfer runs in the worker and is ended there; only a check's thread is
    // joined here.
    if (versionCheckActive) m_download.Terminate();
    Change(change::VersionCheckEnded);
    if (result == DL_STOPPED) {
        // The check stays marked as running, as it always has; whoever waits for it is told.
        if (versionCheckActive) Report(Operation::VersionCheck, Outcome::Cancelled());
        return;
    }
    if (result != DL_OK) {
        if (versionCheckActive) {
            versionCheckActive = 0;
            EndVersionCheck(Outcome::Failed(
                texts::kVersionCheckFailed,
                versionUrl + ": " + m_download.DescribeResult(static_cast<int>(result), detail)));
        } else {
            Change(change::DownloadFailedText, texts::kDownloadFailed);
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
        return EndVersionCheck(
            Outcome::Failed(texts::kVersionCheckFailed, "the downloaded version file is gone"));
    }
    std::ostringstream content;
    content << in.rdbuf();
    in.close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    const VersionFile file = ParseVersionFile(content.str());
    if (!file.ok) {
        return EndVersionCheck(Outcome::Failed(
            texts::kVersionCheckFailed, versionUrl + ": the version file lacks its two lines"));
    }
    netVersion = file.version;
    packageUrl = file.packageUrl;
    // The publisher writes its version file in GBK; the window's texts are UTF-8.
    const auto& raw = file.line1;
    const std::string line1 =
        GbkToUtf8({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
    Change(change::VersionFileRead, line1, IsConnected());
    EndVersionCheck(Outcome::Done(texts::kNetVersion + line1));
}

}  // namespace veltro
