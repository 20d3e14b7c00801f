#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/message_sink.h"
#include "network/local_file.h"
#include "network/transfer_bounds.h"

namespace veltro {

// Messages the downloader posts to its window (WM_APP + 0x51 ... 0x54).
inline constexpr std::uint32_t WM_DOWNLOAD_FINISHED = 32849;  // result code, detail
inline constexpr std::uint32_t WM_DOWNLOAD_STARTED = 32850;   // Content-Length or 0, start offset
inline constexpr std::uint32_t WM_DOWNLOAD_PERCENT = 32851;   // percentage, 0
inline constexpr std::uint32_t WM_DOWNLOAD_SPEED = 32852;     // KB/s x 100000, bytes received

// Result codes of WM_DOWNLOAD_FINISHED. Codes 1-5 delete the local file; 0 and 6 leave it as far
// as it was written. The lParam of codes 1-4 is a libcurl error code (CURLcode), or errno when
// the local file could not be written; code 5 carries the HTTP status.
enum DownloadResult : int {
    DL_OK = 0,
    DL_ERR_SESSION = 1,       // no curl handle, unknown access type, session option refused
    DL_ERR_REQUEST = 2,       // no answer: name, connection, TLS, redirects, protocol
    DL_ERR_TRANSFER = 3,      // the body failed: broken off, stalled, too big, file not written
    DL_ERR_STATUS_QUERY = 4,  // the status code could not be read
    DL_ERR_HTTP_STATUS = 5,   // a status other than 200, 206, 401 and 407
    DL_STOPPED = 6,           // m_bStop was seen
};

// How the transfer reaches the server (m_nAccessType): 0 the system's proxy settings, which
// are curl's proxy environment variables here; 1 direct, whatever the environment says; 2 the
// proxy named in m_strProxy.
inline constexpr std::int32_t kAccessPreconfig = 0;
inline constexpr std::int32_t kAccessDirect = 1;
inline constexpr std::int32_t kAccessProxy = 2;

// The user agent sent when m_strAgent is empty: the application's name.
inline constexpr const char* kDefaultAgent = "Update";

// What one transfer fetches, and how. The program fetches with everything but the two names at
// these values; the rest is there for proxies, logins and resumed transfers.
struct DownloadRequest {
    std::string url{};
    std::string localFile{};
    std::string proxy{};
    std::string proxyUser{};
    std::string proxyPassword{};
    std::string user{};
    std::string password{};
    std::int32_t accessType = kAccessPreconfig;
    bool failIfExists = false;
    bool promptProxyLogin = false;
    bool promptServerLogin = false;
    double speedLimit = 0.0;
    std::int32_t startOffset = 0;
};

// Fetches one file over HTTP or HTTPS with libcurl into a local file and reports to a window
// through posted messages. The transfer runs on a thread of its own (Start(false)) or on the
// caller's thread (Start(true)). Calling order: Init, Start, wait for WM_DOWNLOAD_FINISHED (the
// last message of every started transfer), Terminate; then Init again for the next transfer.
//
// Servers on the open internet can be slow, hostile or broken, so every transfer is bounded:
// only http and https are spoken, also after a redirect (a redirect to file:// or anything else
// fails), and no host in the reserved "invalid" domain is looked up, first URL or redirect;
// redirects are followed at most m_nMaxRedirects times; connecting gives up after
// m_nConnectTimeoutMs; an answer that stays below m_nLowSpeedLimit bytes per second for
// m_nLowSpeedTime seconds is abandoned, so a stalled or trickling server cannot hold a thread
// forever; m_nTimeoutMs (set after Init, 0 for none) bounds the whole transfer; m_nMaxSize (set
// after Init, 0 for none) refuses a larger body, announced or not, and m_nMaxUnannouncedSize a
// larger body that came without a Content-Length. The body of a 401/407 answer, read only to be
// dropped, is held to the same caps.
// https uses curl's normal certificate and host name checks. A stop request is seen at the next
// piece of the body, and within about a second while nothing arrives (curl's progress callback
// polls it).
class CHttpDownload {
  public:
    // The low-speed bounds come from TransferBounds::FromEnvironment().
    CHttpDownload();
    virtual ~CHttpDownload();
    CHttpDownload(const CHttpDownload&) = delete;
    CHttpDownload& operator=(const CHttpDownload&) = delete;

    // Stores the options of the next transfer and resets the flags and the size cap. A transfer
    // still running on this object's thread is stopped and waited for first (it still posts its
    // own WM_DOWNLOAD_FINISHED). Always true.
    bool Init(MessageSink* notifyWnd, DownloadRequest request);
    // Prepares the local file and starts the transfer; with runHere the whole transfer runs
    // before Start returns. Empty when started, else the error text (nothing is posted then).
    std::string Start(bool runHere);
    // Asks a running transfer to stop and waits for its thread; never kills it. Safe on an idle
    // object. Messages are meant to be handled on the window's thread: called on the transfer's
    // own thread, it cannot wait, and the thread is joined by the next Init or the destructor.
    void Terminate();

    // Called when the transfer is about to send its request; false ends it at once, silently.
    virtual bool OnConnected();
    // Closes and deletes the local file, then posts WM_DOWNLOAD_FINISHED (stage, code).
    virtual void OnError(int stage, std::int64_t code);
    // The transfer itself, on whichever thread Start chose.
    virtual void Run();
    // Posts the percentage (on change) and the speed (at most once a second).
    virtual void OnProgress(std::uint64_t startTick, std::uint64_t& lastTick,
                            std::uint64_t received, std::uint64_t& lastReceived,
                            std::uint32_t& lastPercent, bool lengthKnown,
                            std::uint64_t contentLength);
    // Asked after a 401 (server) or 407 (proxy) answer when no user name is configured and the
    // matching prompt flag is set. An override may fill in m_strUser/m_strPassword (or the proxy
    // pair) and return true to send the request again; this class has no dialog to show.
    virtual bool PromptLogin(long status);
    // The cause of a WM_DOWNLOAD_FINISHED result of this transfer, as DescribeDownloadResult
    // gives it, and behind a redirect also the URL where it ended.
    std::string DescribeResult(int result, std::int64_t detail) const;
    // Marks the transfer finished and posts WM_DOWNLOAD_FINISHED.
    void PostFinished(std::uint64_t wParam, std::int64_t lParam);
    // Posts one message to the window, if there is one.
    void Notify(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

    MessageSink* m_hNotifyWnd = nullptr;
    std::string m_strUrl;
    std::string m_strLocalFile;
    std::string m_strProxy;
    std::string m_strProxyUser;
    std::string m_strProxyPassword;
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strAgent;  // empty: kDefaultAgent
    std::int32_t m_nAccessType = kAccessPreconfig;
    bool m_bFailIfExists = false;
    bool m_bPromptProxyLogin = false;
    bool m_bPromptServerLogin = false;
    double m_dSpeedLimit = 0.0;       // bytes per millisecond; 0 or less: no limit
    std::int32_t m_nStartOffset = 0;  // used as unsigned; 0: the whole file, no Range header
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bFinished{0};
    LocalFile m_file;

    // Bounds for the open internet. Init leaves these alone except the caps and the overall
    // time, which belong to one transfer: set them between Init and Start.
    std::int32_t m_nConnectTimeoutMs = 15000;
    std::int32_t m_nLowSpeedLimit = kLowSpeedLimit;  // bytes per second ...
    std::int32_t m_nLowSpeedTime = kLowSpeedTime;    // ... for this many seconds ends the transfer
    std::int32_t m_nMaxRedirects = 5;
    std::int32_t m_nTimeoutMs = 0;            // the whole transfer; 0: no bound
    std::uint64_t m_nMaxSize = 0;             // body bytes; 0: no cap
    std::uint64_t m_nMaxUnannouncedSize = 0;  // body bytes without a Content-Length; 0: no cap

    // Where the transfer went: the URL of its last request and how many redirects led there.
    // Written by the transfer before it posts WM_DOWNLOAD_FINISHED, read after that message.
    std::string m_strLastUrl;
    std::int32_t m_nRedirectsFollowed = 0;

  private:
    bool UrlParses() const;
    void JoinWorker();

    // The asynchronous transfer's thread; only the controlling threads (Init, Start,
    // Terminate, the destructor) touch it, under m_threadLock.
    std::unique_ptr<std::thread> m_pThread;
    std::mutex m_threadLock;
};

// The cause of a WM_DOWNLOAD_FINISHED result, from its code and detail: "HTTP status 404",
// "request failed: Couldn't connect to server (curl 7)". Empty for DL_OK.
std::string DescribeDownloadResult(int result, std::int64_t detail);

// True for the result of a body refused by a size cap, whether by its announced length before
// any of it was read or while it was read.
bool PassedSizeCap(int result, std::int64_t detail);

// Milliseconds of a steady clock: the time base of the progress reports.
std::uint64_t DownloadTickMs();

}  // namespace veltro
