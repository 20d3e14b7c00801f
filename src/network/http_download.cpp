#include "network/http_download.h"

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "network/http_transfer.h"

namespace veltro {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

std::string DescribeDownloadResult(int result, std::int64_t detail) {
    // Codes 1-4 carry a curl code, except a local file that could not be written (errno); the
    // curl text of such a number is still the best short name the message can give.
    const auto curlText = [detail] {
        return std::string(curl_easy_strerror(static_cast<CURLcode>(detail))) + " (code " +
               std::to_string(detail) + ")";
    };
    switch (result) {
        case DL_OK:
            return {};
        case DL_ERR_SESSION:
            return "the transfer could not be set up: " + curlText();
        case DL_ERR_REQUEST:
            return "request failed: " + curlText();
        case DL_ERR_TRANSFER:
            return "transfer failed: " + curlText();
        case DL_ERR_STATUS_QUERY:
            return "the answer's status could not be read";
        case DL_ERR_HTTP_STATUS:
            return "HTTP status " + std::to_string(detail);
        case DL_STOPPED:
            return "stopped";
        default:
            return "download result " + std::to_string(result);
    }
}

std::string CHttpDownload::DescribeResult(int result, std::int64_t detail) const {
    std::string cause = DescribeDownloadResult(result, detail);
    if (result == DL_OK || result == DL_STOPPED || m_nRedirectsFollowed == 0) return cause;
    const std::string hops = m_nRedirectsFollowed == 1
                                 ? "1 redirect"
                                 : std::to_string(m_nRedirectsFollowed) + " redirects";
    return cause + ", at " + m_strLastUrl + " (after " + hops + ")";
}

bool PassedSizeCap(int result, std::int64_t detail) {
    return result == DL_ERR_TRANSFER && detail == CURLE_FILESIZE_EXCEEDED;
}

std::uint64_t DownloadTickMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CHttpDownload::CHttpDownload() {
    const TransferBounds bounds = TransferBounds::FromEnvironment();
    m_nLowSpeedLimit = bounds.lowSpeedLimit;
    m_nLowSpeedTime = bounds.lowSpeedTime;
}

CHttpDownload::~CHttpDownload() {
    Terminate();
    // Left only when the object dies on its own transfer's thread, which is this one.
    if (m_pThread && m_pThread->joinable()) m_pThread->detach();
}

bool CHttpDownload::Init(MessageSink* notifyWnd, DownloadRequest request) {
    {
        // The fields below are the running transfer's input: it must be over first.
        const std::lock_guard lock(m_threadLock);
        if (m_pThread) {
            m_bStop = 1;
            JoinWorker();
        }
    }
    m_hNotifyWnd = notifyWnd;
    m_strUrl = std::move(request.url);
    m_strLocalFile = std::move(request.localFile);
    m_strProxy = std::move(request.proxy);
    m_strProxyUser = std::move(request.proxyUser);
    m_strProxyPassword = std::move(request.proxyPassword);
    m_strUser = std::move(request.user);
    m_strPassword = std::move(request.password);
    m_nAccessType = request.accessType;
    m_bFailIfExists = request.failIfExists;
    m_bPromptProxyLogin = request.promptProxyLogin;
    m_bPromptServerLogin = request.promptServerLogin;
    m_dSpeedLimit = request.speedLimit;
    m_nStartOffset = request.startOffset;
    m_bStop = 0;
    m_bFinished = 0;
    m_nMaxSize = 0;
    m_nMaxUnannouncedSize = 0;
    m_nTimeoutMs = 0;
    m_strLastUrl = m_strUrl;
    m_nRedirectsFollowed = 0;
    return true;
}

// Only whether the URL parses matters before the transfer: a scheme other than http and https
// parses too, and the transfer refuses it with its own result.
bool CHttpDownload::UrlParses() const {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    return url && curl_url_set(url.get(), CURLUPART_URL, m_strUrl.c_str(), 0) == CURLUE_OK;
}

std::string CHttpDownload::Start(bool runHere) {
    EnsureCurlReady();
    if (!UrlParses()) {
        m_strUrl = "http://" + m_strUrl;
        if (!UrlParses()) return "Failed to parse the URL: " + m_strUrl + "\n";
    }
    std::error_code error;
    const bool exists = std::filesystem::exists(m_strLocalFile, error);
    const auto offset = static_cast<std::uint32_t>(m_nStartOffset);
    if (exists && offset == 0 && m_bFailIfExists) {
        return "The file '" + m_strLocalFile + "' already exists.";
    }
    if (const int code = m_file.Open(m_strLocalFile, exists && offset > 0)) {
        return "An error occured while opening the file to be downloaded, Error:" +
               std::to_string(code);
    }
    if (const int code = m_file.SetLength(offset)) {
        m_file.Close();
        return "An error occurred while seeking to the end of the file to be downloaded, Error:" +
               std::to_string(code);
    }
    if (runHere) {
        Run();
        return {};
    }
    const std::lock_guard lock(m_threadLock);
    JoinWorker();
    // Still there: Start was called on the previous transfer's own thread, which cannot be
    // joined from itself, and a second thread must not replace it.
    if (m_pThread) return "Failed to create download thread, dialog is aborting\n";
    try {
        m_pThread = std::make_unique<std::thread>([this] { Run(); });
    } catch (const std::system_error&) {
        return "Failed to create download thread, dialog is aborting\n";
    }
    return {};
}

void CHttpDownload::JoinWorker() {
    if (!m_pThread) return;
    // A handler that runs on the transfer's own thread cannot wait for it; the next Init or
    // the destructor joins it then.
    if (m_pThread->get_id() == std::this_thread::get_id()) return;
    if (m_pThread->joinable()) m_pThread->join();
    m_pThread.reset();
}

void CHttpDownload::Terminate() {
    if (!m_bFinished) m_bStop = 1;
    const std::lock_guard lock(m_threadLock);
    JoinWorker();
}

void CHttpDownload::Run() {
    const TransferOutcome outcome = RunTransfer(*this);
    switch (outcome.kind) {
        case TransferOutcome::Kind::Silent:
            return;
        case TransferOutcome::Kind::Error:
            OnError(outcome.code, outcome.detail);
            return;
        case TransferOutcome::Kind::Finished:
            PostFinished(static_cast<std::uint64_t>(outcome.code), outcome.detail);
            return;
    }
}

bool CHttpDownload::OnConnected() {
    return true;
}

bool CHttpDownload::PromptLogin(long) {
    return false;
}

void CHttpDownload::OnError(int stage, std::int64_t code) {
    m_file.Close();
    std::error_code ignored;
    std::filesystem::remove(m_strLocalFile, ignored);
    PostFinished(static_cast<std::uint64_t>(stage), code);
}

void CHttpDownload::PostFinished(std::uint64_t wParam, std::int64_t lParam) {
    m_bFinished = 1;
    Notify(WM_DOWNLOAD_FINISHED, wParam, lParam);
}

void CHttpDownload::Notify(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (m_hNotifyWnd != nullptr) m_hNotifyWnd->Post(message, wParam, lParam);
}

void CHttpDownload::OnProgress(std::uint64_t, std::uint64_t& lastTick, std::uint64_t received,
                               std::uint64_t& lastReceived, std::uint32_t& lastPercent,
                               bool lengthKnown, std::uint64_t contentLength) {
    const double offset = static_cast<std::uint32_t>(m_nStartOffset);
    const double whole = offset + static_cast<double>(contentLength);
    // An empty answer has no percentage: 0 of 0 is not a number.
    if (lengthKnown && whole > 0) {
        const auto percent =
            static_cast<std::uint32_t>((offset + static_cast<double>(received)) * 100.0 / whole);
        if (percent != lastPercent) {
            Notify(WM_DOWNLOAD_PERCENT, percent, 0);
            lastPercent = percent;
        }
    }
    const std::uint64_t now = DownloadTickMs();
    if (now - lastTick > 1000) {
        const double seconds = static_cast<double>(now - lastTick) / 1000.0;
        const double speed =
            static_cast<double>(received - lastReceived) / 1024.0 / seconds * 100000.0;
        lastTick = now;
        lastReceived = received;
        Notify(WM_DOWNLOAD_SPEED, static_cast<std::uint64_t>(speed),
               static_cast<std::int64_t>(received));
    }
}

}  // namespace veltro
