// The HTTP transport of the Windows build, on WinHTTP. WinHTTP rather than WinINet: WinINet is
// the browser's stack, with its cache, its cookie jar and dialogs it may raise on its own (and
// it is not meant for services); WinHTTP is the system's plain client, safe in any process,
// which shows nothing and keeps nothing. The session is asynchronous and the caller's thread
// waits for each operation, so that a stop or the whole transfer's time bound ends any wait at
// once, closing the request (AsyncRequest). Redirects are followed here, hop by hop, each judged by
// the rules the Linux transport judges them by (network/hop_rules.h).

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "network/hop_rules.h"
#include "network/http_transfer.h"
#include "network/local_file.h"
#include "network/transfer_ending.h"
#include "network/transfer_progress.h"
#include "network/url_reference.h"
#include "platform/windows/async_request.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/winhttp_parts.h"

namespace veltro {

using platform::AsyncRequest;
using platform::ContentLength;
using platform::Crack;
using platform::CrackedUrl;
using platform::InternetHandle;
using platform::Narrow;
using platform::OpenAsyncSession;
using platform::SchemeOf;
using platform::TextHeader;
using platform::Widen;
using transfer::Ending;
using transfer::Failed;
using transfer::Finished;

namespace {

// The details this transport gives where the system has no error of its own to tell.
constexpr std::int64_t kSizeCapPassed = ERROR_FILE_TOO_LARGE;
constexpr std::int64_t kBodyCutShort = ERROR_HANDLE_EOF;
constexpr std::int64_t kTimedOut = ERROR_WINHTTP_TIMEOUT;

// Whether two URLs name the same server: scheme, host and port.
bool SameServer(const std::string& a, const std::string& b) {
    DWORD error = 0;
    const std::optional<CrackedUrl> first = Crack(a, &error);
    const std::optional<CrackedUrl> second = Crack(b, &error);
    return first && second && first->secure == second->secure && first->port == second->port &&
           CompareStringOrdinal(first->host.c_str(), -1, second->host.c_str(), -1, TRUE) ==
               CSTR_EQUAL;
}

// Waits out the speed limit's pause, or less when a stop comes.
void PauseUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds pause) {
    std::mutex lock;
    std::condition_variable_any never;
    std::unique_lock guard(lock);
    never.wait_for(guard, stop, pause, [] { return false; });
}

// One transfer: a session, then one connection and request per hop.
class Transfer {
  public:
    Transfer(const DownloadRequest& request, std::stop_token stop, const DownloadEvents& events,
             LocalFile& file)
        : request(request),
          limits(request.limits),
          stop(stop),
          events(events),
          file(file),
          serverLogin(request.serverLogin),
          proxyLogin(request.proxyLogin),
          progress(events, static_cast<std::uint32_t>(request.startOffset)) {
        if (limits.timeoutMs > 0) {
            deadline = AsyncRequest::Clock::now() + std::chrono::milliseconds(limits.timeoutMs);
        }
    }

    DownloadResult Run() {
        DownloadResult result{.url = request.url};
        const Ending ending = Begin(result);
        result.code = ending.code;
        result.detail = ending.detail;
        result.announced = lengthKnown ? contentLength : 0;
        return result;
    }

  private:
    Ending Begin(DownloadResult& where);
    Ending OpenSession();
    Ending FollowRedirects(DownloadResult& where);
    Ending Hop(const std::string& url);
    Ending OpenRequest(const CrackedUrl& url);
    Ending Exchange();
    Ending Answer();
    Ending AfterLogin();
    Ending ReadBody(bool keep);
    Ending Complete();
    Ending Stopped();
    Ending CallFailed(DownloadCode code, const AsyncRequest::Outcome& outcome);
    bool OfferLogin();
    bool StopSeen() const { return stop.stop_requested(); }
    bool Announce();
    Ending Paced();
    Ending SlowCheck(std::uint64_t now);

    const DownloadRequest& request;
    const DownloadLimits& limits;
    std::stop_token stop;
    const DownloadEvents& events;
    LocalFile& file;
    Credentials serverLogin;
    Credentials proxyLogin;
    bool loginOffered = false;
    TransferProgress progress;
    InternetHandle session;
    InternetHandle connection;
    std::optional<AsyncRequest::Clock::time_point> deadline;
    std::optional<AsyncRequest> asked;  // the request of the hop under way

    std::string askedUrl;
    std::string redirectTo;
    long status = 0;
    bool lengthKnown = false;
    std::uint64_t contentLength = 0;
    std::uint64_t received = 0;
    std::uint64_t startTick = 0;
    std::uint64_t windowTick = 0;   // the low-speed bound's current window ...
    std::uint64_t windowBytes = 0;  // ... and what came in it
};

Ending Transfer::Begin(DownloadResult& where) {
    if (request.accessType < kAccessPreconfig || request.accessType > kAccessProxy) {
        return Failed(DownloadCode::SessionFailed, ERROR_INVALID_PARAMETER);
    }
    if (StopSeen()) return Stopped();
    if (const Ending opened = OpenSession(); !opened.GoesOn()) return opened;
    if (StopSeen()) return Stopped();
    if (events.connecting && !events.connecting()) return Stopped();
    return FollowRedirects(where);
}

Ending Transfer::OpenSession() {
    session.Reset(OpenAsyncSession(request.agent.empty() ? kDefaultAgent : request.agent,
                                   request.accessType, request.proxy));
    if (!session || !AsyncRequest::Prepare(session.Get())) {
        return Failed(DownloadCode::SessionFailed, GetLastError());
    }
    // Name look-up and connection within the connection's bound; a send or a read that waits
    // longer than the low-speed time for a byte has fallen below any speed floor.
    const int connect = std::max(limits.connectTimeoutMs, 1);
    const int idle = limits.lowSpeedTime > 0 ? limits.lowSpeedTime * 1000 : 0;
    if (!WinHttpSetTimeouts(session.Get(), connect, connect, idle, idle)) {
        return Failed(DownloadCode::SessionFailed, GetLastError());
    }
    return {};
}

// Redirects are followed here rather than inside WinHTTP, so that each hop is judged as the
// first URL is, and a failure behind one names the URL where it happened.
Ending Transfer::FollowRedirects(DownloadResult& where) {
    std::string url = request.url;
    for (std::int32_t hop = 0;; ++hop) {
        where.url = url;
        where.redirects = hop;
        const Ending ending = Hop(url);
        if (redirectTo.empty()) return ending;
        if (hop >= limits.maxRedirects) {
            return Failed(DownloadCode::RequestFailed, ERROR_WINHTTP_REDIRECT_FAILED);
        }
        url = std::move(redirectTo);
        redirectTo.clear();
    }
}

Ending Transfer::Hop(const std::string& url) {
    askedUrl = url;
    DWORD error = 0;
    const std::optional<CrackedUrl> cracked = Crack(url, &error);
    const HopVerdict verdict = cracked ? JudgeHop(Narrow(cracked->scheme), Narrow(cracked->host))
                                       : JudgeHop(SchemeOf(url), "");
    if (verdict == HopVerdict::UnsupportedScheme) {
        return Failed(DownloadCode::RequestFailed, ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    if (verdict == HopVerdict::ReservedName) {
        return Failed(DownloadCode::RequestFailed, ERROR_WINHTTP_NAME_NOT_RESOLVED);
    }
    if (!cracked) return Failed(DownloadCode::RequestFailed, error);
    if (StopSeen()) return Stopped();
    if (const Ending opened = OpenRequest(*cracked); !opened.GoesOn()) {
        return opened;
    }
    return Exchange();
}

Ending Transfer::OpenRequest(const CrackedUrl& url) {
    connection.Reset(WinHttpConnect(session.Get(), url.host.c_str(), url.port, 0));
    if (!connection) return Failed(DownloadCode::RequestFailed, GetLastError());
    const wchar_t* accept[] = {L"*/*", nullptr};
    InternetHandle opened(WinHttpOpenRequest(
        connection.Get(), L"GET", url.object.c_str(), nullptr, WINHTTP_NO_REFERER, accept,
        WINHTTP_FLAG_REFRESH | (url.secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!opened) return Failed(DownloadCode::RequestFailed, GetLastError());
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(opened.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                          sizeof noRedirects)) {
        return Failed(DownloadCode::RequestFailed, GetLastError());
    }
    loginOffered = false;
    asked.reset();
    asked.emplace(opened.Release(), stop, deadline);
    return {};
}

// Sends the request and judges the answer; again with a login where one is offered.
Ending Transfer::Exchange() {
    // Always the server's current copy, never a cache's.
    std::wstring headers = L"Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    const auto offset = static_cast<std::uint32_t>(request.startOffset);
    if (offset != 0) headers += L"Range: bytes=" + std::to_wstring(offset) + L"-\r\n";
    for (;;) {
        if (StopSeen()) return Stopped();
        AsyncRequest::Outcome outcome = asked->Send(headers);
        if (outcome.ok) outcome = asked->Receive();
        if (!outcome.ok) return CallFailed(DownloadCode::RequestFailed, outcome);
        const Ending answered = Answer();
        if (!answered.GoesOn() || !redirectTo.empty()) return answered;
        if (!IsLoginStatus(status)) return Complete();
        // A 401/407 body, read only to be dropped.
        if (const Ending dropped = ReadBody(false); !dropped.GoesOn()) {
            return dropped;
        }
        if (!OfferLogin()) return AfterLogin();
    }
}

// Reads the status and what the answer is: a redirect, a refusal, or a body to take.
Ending Transfer::Answer() {
    const HINTERNET handle = asked->Handle();
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
        return Failed(DownloadCode::StatusUnreadable, GetLastError());
    }
    status = static_cast<long>(code);
    if (IsRedirectStatus(status)) {
        if (const auto location = TextHeader(handle, WINHTTP_QUERY_LOCATION)) {
            redirectTo = ResolveReference(askedUrl, Narrow(*location));
            // The body of a redirect is dropped unread: the next hop closes its request.
            if (!redirectTo.empty()) return {};
        }
    }
    if (!IsAcceptedStatus(status)) return Failed(DownloadCode::HttpStatus, status);
    const std::optional<std::uint64_t> length = ContentLength(handle);
    lengthKnown = length.has_value();
    contentLength = length.value_or(0);
    if (IsLoginStatus(status)) return {};
    // An announced body past the cap is refused before any of it is read.
    if (limits.maxSize > 0 && lengthKnown && contentLength > limits.maxSize) {
        return Failed(DownloadCode::TransferFailed, kSizeCapPassed);
    }
    if (!Announce()) return Stopped();
    return ReadBody(true);
}

// Offers the credentials a 401 or 407 asks for, once: those configured, else those a prompt
// gives. False when there are none to offer.
bool Transfer::OfferLogin() {
    const bool proxy = status == 407;
    Credentials& login = proxy ? proxyLogin : serverLogin;
    if (loginOffered) return false;
    // Credentials meant for one server go to that server only, as a browser keeps them: a
    // redirect elsewhere does not take them along.
    if (!proxy && !login.user.empty() && !SameServer(askedUrl, request.url)) return false;
    if (login.user.empty()) {
        const bool prompt = proxy ? request.promptProxyLogin : request.promptServerLogin;
        if (!prompt || !events.promptLogin) return false;
        std::optional<Credentials> given = events.promptLogin(status);
        if (!given) return false;
        login = std::move(*given);
    }
    DWORD schemes = 0;
    DWORD first = 0;
    DWORD target = 0;
    const HINTERNET handle = asked->Handle();
    if (!WinHttpQueryAuthSchemes(handle, &schemes, &first, &target)) return false;
    const DWORD scheme = (schemes & WINHTTP_AUTH_SCHEME_DIGEST) ? WINHTTP_AUTH_SCHEME_DIGEST
                                                                : WINHTTP_AUTH_SCHEME_BASIC;
    if (!(schemes & scheme)) return false;
    const std::wstring user = Widen(login.user);
    const std::wstring password = Widen(login.password);
    loginOffered = true;
    return WinHttpSetCredentials(handle, target, scheme, user.c_str(), password.c_str(), nullptr) !=
           FALSE;
}

// Goes on as after a 200 whose body has been read: an empty transfer.
Ending Transfer::AfterLogin() {
    if (!Announce()) return Stopped();
    return Complete();
}

bool Transfer::Announce() {
    received = 0;
    startTick = windowTick = DownloadTickMs();
    windowBytes = 0;
    progress.Start(lengthKnown, contentLength);
    return !StopSeen();
}

// The read loop: each piece into the file (or dropped), within the caps, the low-speed bound
// and the speed limit, until a read yields nothing.
Ending Transfer::ReadBody(bool keep) {
    std::uint64_t dropped = 0;
    for (;;) {
        // What has arrived, waiting for it when nothing has: a read of a whole piece might wait
        // for the piece to fill, and a stop or a progress report with it.
        AsyncRequest::Outcome outcome = asked->Available();
        if (outcome.ok && outcome.bytes > 0) outcome = asked->Read(outcome.bytes);
        if (!outcome.ok) return CallFailed(DownloadCode::TransferFailed, outcome);
        const DWORD got = outcome.bytes;
        if (got == 0) break;
        std::uint64_t& count = keep ? received : dropped;
        const std::uint64_t after = count + got;
        if ((limits.maxSize > 0 && after > limits.maxSize) ||
            (!lengthKnown && limits.maxUnannouncedSize > 0 && after > limits.maxUnannouncedSize)) {
            return Failed(DownloadCode::TransferFailed, kSizeCapPassed);
        }
        if (asked->PastDeadline()) return Failed(DownloadCode::TransferFailed, kTimedOut);
        if (!keep) {
            count = after;
            continue;
        }
        if (StopSeen()) {
            // The piece just read is not written.
            received = after;
            progress.Tell(received);
            return Stopped();
        }
        if (const int error = file.Write(asked->Data(), got)) {
            return Failed(DownloadCode::TransferFailed, error);
        }
        received = after;
        windowBytes += got;
        progress.Tell(received);
        if (const Ending slow = SlowCheck(DownloadTickMs()); !slow.GoesOn()) {
            return slow;
        }
        if (const Ending paced = Paced(); !paced.GoesOn()) return paced;
    }
    if (keep && lengthKnown && received < contentLength) {
        return Failed(DownloadCode::TransferFailed, kBodyCutShort);
    }
    return {};
}

// Below the speed floor for the whole low-speed time: the server trickles, the transfer ends.
Ending Transfer::SlowCheck(std::uint64_t now) {
    if (limits.lowSpeedTime <= 0 || limits.lowSpeedLimit <= 0) return {};
    const std::uint64_t span = static_cast<std::uint64_t>(limits.lowSpeedTime) * 1000;
    if (now - windowTick < span) return {};
    const auto floor = static_cast<std::uint64_t>(limits.lowSpeedLimit) *
                       static_cast<std::uint64_t>(limits.lowSpeedTime);
    if (windowBytes < floor) return Failed(DownloadCode::TransferFailed, kTimedOut);
    windowTick = now;
    windowBytes = 0;
    return {};
}

// The speed limit: a pause that brings the average back to it.
Ending Transfer::Paced() {
    if (request.speedLimit <= 0) return {};
    const double elapsed = static_cast<double>(DownloadTickMs() - startTick);
    const double due = static_cast<double>(received) / request.speedLimit;
    if (due > elapsed) {
        PauseUnlessStopped(stop, std::chrono::milliseconds(static_cast<long long>(due - elapsed)));
    }
    if (StopSeen()) return Stopped();
    return {};
}

Ending Transfer::Complete() {
    // The read that yields no more bytes.
    if (!StopSeen()) progress.Tell(received);
    if (const int error = file.Close()) return Failed(DownloadCode::TransferFailed, error);
    return Finished(StopSeen() ? DownloadCode::Stopped : DownloadCode::Ok);
}

Ending Transfer::Stopped() {
    file.Close();
    return Finished(DownloadCode::Stopped);
}

// A wait for WinHTTP ended without its result: a stop, the time bound, or the system's error.
Ending Transfer::CallFailed(DownloadCode code, const AsyncRequest::Outcome& outcome) {
    switch (outcome.ending) {
        case AsyncRequest::Ending::Stopped:
            return Stopped();
        case AsyncRequest::Ending::TimedOut:
            return Failed(code, kTimedOut);
        case AsyncRequest::Ending::None:
            break;
    }
    if (StopSeen()) return Stopped();
    // A time-out of the connection's socket, as some WinHTTPs pass it on, is the transfer's.
    if (outcome.error == WSAETIMEDOUT) return Failed(code, kTimedOut);
    return Failed(code, outcome.error);
}

// The texts of the WinHTTP errors this transport gives, where the system has no words for them.
const char* WinHttpErrorName(std::int64_t code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            return "The operation timed out";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "The URL uses a scheme other than http and https";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "The server name could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "Could not connect to the server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "The connection with the server was reset or ended";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "Too many redirects";
        case ERROR_WINHTTP_INVALID_URL:
            return "The URL is invalid";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "The server's answer could not be read";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "The secure connection could not be made";
        case kSizeCapPassed:
            return "The body is larger than its bound";
        case kBodyCutShort:
            return "The body ended before its announced length";
        default:
            return nullptr;
    }
}

}  // namespace

bool UrlParses(const std::string& text) {
    DWORD error = 0;
    const std::optional<CrackedUrl> cracked = Crack(text, &error);
    // A scheme WinHTTP does not speak still makes a URL: the transfer refuses it by its rules.
    if (!cracked) return error == ERROR_WINHTTP_UNRECOGNIZED_SCHEME && !SchemeOf(text).empty();
    // WinHTTP takes a host with blanks in it; no server has such a name.
    return !cracked->host.empty() &&
           cracked->host.find_first_of(L" \t\r\n\"<>\\^`{|}") == std::wstring::npos;
}

std::string TransportErrorText(std::int64_t detail) {
    if (const char* name = WinHttpErrorName(detail)) return name;
    return platform::SystemErrorText(static_cast<unsigned long>(detail));
}

bool PassedSizeCap(const DownloadResult& result) {
    return result.Started() && result.code == DownloadCode::TransferFailed &&
           result.detail == kSizeCapPassed;
}

DownloadResult RunTransfer(const DownloadRequest& request, std::stop_token stop,
                           const DownloadEvents& events, LocalFile& file) {
    return Transfer(request, std::move(stop), events, file).Run();
}

}  // namespace veltro
