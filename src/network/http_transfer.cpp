#include "network/http_transfer.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "network/hop_rules.h"
#include "network/local_file.h"
#include "network/transfer_ending.h"
#include "network/transfer_progress.h"

namespace veltro {

namespace {

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, ListDeleter>;

// Both http and https, nothing else: neither asked for directly nor reached by a redirect.
constexpr const char* kProtocols = "http,https";
// Any authentication scheme the server offers that curl can answer without a dialog; with
// more than one allowed, curl first asks without credentials, as a browser does.
constexpr unsigned long kAuthSchemes = CURLAUTH_BASIC | CURLAUTH_DIGEST;

// Bytes per read from the connection, the most curl takes: on a fast local or LAN transfer each
// read is a system call or two, and fewer reads leave the time to the copying. curl still hands
// each read to the write callback in pieces of at most 16 KiB, which the local file gathers.
constexpr long kReadPiece = 512 * 1024;

#ifdef CURL_WRITEFUNC_ERROR
constexpr std::size_t kWriteFailed = CURL_WRITEFUNC_ERROR;
#else
constexpr std::size_t kWriteFailed = 0;
#endif

using transfer::Ending;
using transfer::Failed;
using transfer::Finished;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a URL, lower case; empty when it has none.
std::string UrlPart(const std::string& url, CURLUPart which) {
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    char* part = nullptr;
    const unsigned flags = which == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0;
    if (curl_url_get(parsed.get(), which, &part, flags) != CURLUE_OK || part == nullptr) return {};
    std::string text(part);
    curl_free(part);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every URL the transfer asks, the first and each a redirect names, is judged alike, by the
// rules every system's transfer shares.
CURLcode JudgeUrl(const std::string& url) {
    switch (JudgeHop(UrlPart(url, CURLUPART_SCHEME), UrlPart(url, CURLUPART_HOST))) {
        case HopVerdict::UnsupportedScheme:
            return CURLE_UNSUPPORTED_PROTOCOL;
        case HopVerdict::ReservedName:
            return CURLE_COULDNT_RESOLVE_HOST;
        case HopVerdict::Allowed:
            break;
    }
    return CURLE_OK;
}

// Where a redirect's Location sends the request, resolved against the URL that was asked, as
// curl resolves it when it follows one itself; empty when it names no URL.
std::string ResolveLocation(const std::string& base, const std::string& location) {
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(),
                     CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
        return {};
    }
    char* resolved = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK || !resolved) {
        return {};
    }
    std::string text(resolved);
    curl_free(resolved);
    return text;
}

// The value of a header line when its name is name (lower case), without the blanks around it.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size()) return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
    }
    std::string_view value = line.substr(name.size());
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = value.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::string_view{};
    value = value.substr(first);
    return value.substr(0, value.find_last_not_of(kBlanks) + 1);
}

// Credentials meant for one server go to that server only, as a browser keeps them.
bool SameServer(const std::string& a, const std::string& b) {
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        if (UrlPart(a, part) != UrlPart(b, part)) return false;
    }
    return true;
}

// One transfer on one curl handle. The body arrives in curl's write callback, which plays the
// part of the read loop: each call is one piece read from the answer.
class Transfer {
  public:
    Transfer(const DownloadRequest& request, std::stop_token stop, const DownloadEvents& events,
             LocalFile& file)
        : request(request),
          limits(request.limits),
          stop(std::move(stop)),
          events(events),
          file(file),
          serverLogin(request.serverLogin),
          proxyLogin(request.proxyLogin),
          progress(events, static_cast<std::uint32_t>(request.startOffset)) {}
    DownloadResult Run();

  private:
    // Why a callback broke the transfer off.
    enum class Abort { None, Stop, File, SizeCap, Status, StatusQuery };
    // What is done with the answer's body: not decided yet, written, or read and dropped
    // (the body of a 401/407 answer, or of a redirect).
    enum class Mode { Pending, Keep, Discard, Redirect };

    CURLcode SetUpSession();
    CURLcode SetUpCredentials();
    CURLcode SetUpRequest();
    Ending Begin(DownloadResult& where);
    Ending FollowRedirects(DownloadResult& where);
    CURLcode AskFor(const std::string& url);
    Ending Perform();
    Ending AfterFailure(CURLcode result);
    Ending AfterLogin();
    Ending Complete();
    Ending Aborted();
    Ending Stopped();
    bool StopSeen() const { return stop.stop_requested(); }

    void ResetAnswer();
    void Accept();
    bool Announce();
    void Progress();
    bool PastCap(std::uint64_t bodyBytes) const;
    std::size_t Write(const char* data, std::size_t size);

    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int OnPoll(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    const DownloadRequest& request;
    const DownloadLimits& limits;
    std::stop_token stop;
    const DownloadEvents& events;
    LocalFile& file;
    // The logins as they stand: a prompt may fill in one the request did not have.
    Credentials serverLogin;
    Credentials proxyLogin;
    CurlEasy curl;
    CurlList headers;

    Mode mode = Mode::Pending;
    Abort abort = Abort::None;
    std::string askedUrl;    // the URL of the request now on the way
    std::string location;    // the Location header of the answer now arriving, as sent
    std::string redirectTo;  // where a redirect answer sends the request next
    // The answer's Content-Length as its header said; -1 without one. curl does not tell it of
    // an answer it refused for its length.
    curl_off_t headerLength = -1;
    int fileError = 0;
    long status = 0;
    bool lengthKnown = false;
    std::uint64_t contentLength = 0;
    std::uint64_t received = 0;
    TransferProgress progress;
};

// Applies options in order and keeps the first failure.
class Options {
  public:
    explicit Options(CURL* curl) : curl(curl) {}
    template <typename Value>
    Options& Set(CURLoption option, Value value) {
        if (result == CURLE_OK) result = curl_easy_setopt(curl, option, value);
        return *this;
    }
    CURLcode Result() const { return result; }

  private:
    CURL* curl;
    CURLcode result = CURLE_OK;
};

DownloadResult Transfer::Run() {
    DownloadResult result{.url = request.url};
    const Ending ending = Begin(result);
    result.code = ending.code;
    result.detail = ending.detail;
    result.announced = lengthKnown ? contentLength : 0;
    return result;
}

Ending Transfer::Begin(DownloadResult& where) {
    if (request.accessType < kAccessPreconfig || request.accessType > kAccessProxy) {
        return Failed(DownloadCode::SessionFailed, CURLE_BAD_FUNCTION_ARGUMENT);
    }
    curl.reset(curl_easy_init());
    if (!curl) return Failed(DownloadCode::SessionFailed, CURLE_FAILED_INIT);
    if (StopSeen()) return Stopped();
    if (const CURLcode result = SetUpSession()) return Failed(DownloadCode::SessionFailed, result);
    if (StopSeen()) return Stopped();
    if (const CURLcode result = SetUpCredentials())
        return Failed(DownloadCode::RequestFailed, result);
    if (StopSeen()) return Stopped();
    if (events.connecting && !events.connecting()) return Stopped();
    if (const CURLcode result = SetUpRequest()) return Failed(DownloadCode::RequestFailed, result);
    return FollowRedirects(where);
}

// Redirects are followed here rather than inside curl, so that each hop is judged as the first
// URL is, and a failure behind one names the URL where it happened.
Ending Transfer::FollowRedirects(DownloadResult& where) {
    std::string url = request.url;
    for (std::int32_t hop = 0;; ++hop) {
        where.url = url;
        where.redirects = hop;
        if (const CURLcode refused = JudgeUrl(url))
            return Failed(DownloadCode::RequestFailed, refused);
        if (StopSeen()) return Stopped();
        if (const CURLcode result = AskFor(url)) return Failed(DownloadCode::RequestFailed, result);
        const Ending ending = Perform();
        if (redirectTo.empty()) return ending;
        if (hop >= limits.maxRedirects)
            return Failed(DownloadCode::RequestFailed, CURLE_TOO_MANY_REDIRECTS);
        url = std::move(redirectTo);
    }
}

CURLcode Transfer::AskFor(const std::string& url) {
    askedUrl = url;
    Options options(curl.get());
    options.Set(CURLOPT_URL, url.c_str());
    if (!SameServer(url, request.url)) {
        options.Set(CURLOPT_USERNAME, static_cast<const char*>(nullptr))
            .Set(CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
    }
    return options.Result();
}

CURLcode Transfer::SetUpSession() {
    Options options(curl.get());
    const std::string agent = request.agent.empty() ? std::string(kDefaultAgent) : request.agent;
    options.Set(CURLOPT_NOSIGNAL, 1L)
        .Set(CURLOPT_BUFFERSIZE, kReadPiece)
        .Set(CURLOPT_USERAGENT, agent.c_str())
        .Set(CURLOPT_PROTOCOLS_STR, kProtocols)
        .Set(CURLOPT_FOLLOWLOCATION, 0L)
        .Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs))
        .Set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedLimit))
        .Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime))
        .Set(CURLOPT_SSL_VERIFYPEER, 1L)
        .Set(CURLOPT_SSL_VERIFYHOST, 2L)
        .Set(CURLOPT_WRITEFUNCTION, &Transfer::OnWrite)
        .Set(CURLOPT_WRITEDATA, this)
        .Set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader)
        .Set(CURLOPT_HEADERDATA, this)
        .Set(CURLOPT_XFERINFOFUNCTION, &Transfer::OnPoll)
        .Set(CURLOPT_XFERINFODATA, this)
        .Set(CURLOPT_NOPROGRESS, 0L);
    // Access type 0 leaves curl to the environment's proxy variables, the system's settings
    // here; an empty proxy name switches those off.
    if (request.accessType == kAccessDirect) options.Set(CURLOPT_PROXY, "");
    if (request.accessType == kAccessProxy) {
        options.Set(CURLOPT_PROXY, request.proxy.c_str()).Set(CURLOPT_NOPROXY, "");
    }
    if (limits.maxSize > 0) {
        options.Set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxSize));
    }
    if (limits.timeoutMs > 0) options.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeoutMs));
    if (request.speedLimit > 0) {
        // Bytes per millisecond to bytes per second; curl paces the reads itself.
        const double perSecond = request.speedLimit * 1000.0;
        options.Set(CURLOPT_MAX_RECV_SPEED_LARGE,
                    static_cast<curl_off_t>(perSecond < 1.0 ? 1.0 : perSecond));
    }
    return options.Result();
}

CURLcode Transfer::SetUpCredentials() {
    Options options(curl.get());
    if (!serverLogin.user.empty()) {
        options.Set(CURLOPT_USERNAME, serverLogin.user.c_str())
            .Set(CURLOPT_PASSWORD, serverLogin.password.c_str())
            .Set(CURLOPT_HTTPAUTH, kAuthSchemes);
    }
    if (!proxyLogin.user.empty()) {
        options.Set(CURLOPT_PROXYUSERNAME, proxyLogin.user.c_str())
            .Set(CURLOPT_PROXYPASSWORD, proxyLogin.password.c_str())
            .Set(CURLOPT_PROXYAUTH, kAuthSchemes);
    }
    return options.Result();
}

CURLcode Transfer::SetUpRequest() {
    // Always the server's current copy, never a cache's.
    headers.reset(curl_slist_append(nullptr, "Pragma: no-cache"));
    if (headers) curl_slist_append(headers.get(), "Cache-Control: no-cache");
    const auto offset = static_cast<std::uint32_t>(request.startOffset);
    if (headers && offset != 0) {
        const std::string range = "Range: bytes=" + std::to_string(offset) + "-";
        if (!curl_slist_append(headers.get(), range.c_str())) return CURLE_OUT_OF_MEMORY;
    }
    if (!headers) return CURLE_OUT_OF_MEMORY;
    return Options(curl.get())
        .Set(CURLOPT_HTTPGET, 1L)
        .Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        .Set(CURLOPT_HTTPHEADER, headers.get())
        .Result();
}

Ending Transfer::Perform() {
    ResetAnswer();
    const CURLcode result = curl_easy_perform(curl.get());
    if (abort != Abort::None) return Aborted();
    if (result == CURLE_ABORTED_BY_CALLBACK) return Stopped();
    if (result != CURLE_OK) return AfterFailure(result);
    if (mode == Mode::Pending) {
        // No body at all: the answer is judged now.
        Accept();
        if (abort != Abort::None) return Aborted();
        if (mode == Mode::Keep && !Announce()) return Stopped();
    }
    if (mode == Mode::Redirect) return {};
    if (mode == Mode::Discard) return AfterLogin();
    return Complete();
}

Ending Transfer::AfterFailure(CURLcode result) {
    if (result == CURLE_UNSUPPORTED_PROTOCOL) return Failed(DownloadCode::RequestFailed, result);
    if (mode == Mode::Pending) {
        long answered = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answered);
        if (answered == 0) return Failed(DownloadCode::RequestFailed, result);  // no answer came
        // An answer came but its body broke off before its first byte.
        Accept();
        if (abort != Abort::None) return Aborted();
        if (mode == Mode::Keep) {
            if (!Announce()) return Stopped();
            return Failed(DownloadCode::TransferFailed, result);
        }
    }
    // A redirect's body is dropped unread: where it leads is known, how it ends does not matter.
    if (mode == Mode::Redirect) return {};
    // The rest of a 401/407 body is read only to be dropped; how it ends does not matter.
    if (mode == Mode::Discard) return AfterLogin();
    return Failed(DownloadCode::TransferFailed, result);
}

Ending Transfer::AfterLogin() {
    const bool proxy = status == 407;
    Credentials& login = proxy ? proxyLogin : serverLogin;
    const bool prompt = proxy ? request.promptProxyLogin : request.promptServerLogin;
    // Credentials that were configured have been offered already and were refused; the
    // request is not repeated for them. Only new ones from a prompt send it again.
    if (login.user.empty() && prompt && events.promptLogin) {
        if (std::optional<Credentials> given = events.promptLogin(status)) {
            login = std::move(*given);
            if (const CURLcode result = SetUpCredentials())
                return Failed(DownloadCode::RequestFailed, result);
            if (StopSeen()) return Stopped();
            return Perform();
        }
    }
    // Goes on as after a 200 whose body has been read: an empty transfer.
    if (!Announce()) return Stopped();
    return Complete();
}

Ending Transfer::Complete() {
    // The read that yields no more bytes.
    if (!StopSeen()) Progress();
    if (const int error = file.Close()) return Failed(DownloadCode::TransferFailed, error);
    return Finished(StopSeen() ? DownloadCode::Stopped : DownloadCode::Ok);
}

Ending Transfer::Aborted() {
    switch (abort) {
        case Abort::Stop:
            return Stopped();
        case Abort::File:
            return Failed(DownloadCode::TransferFailed, fileError);
        case Abort::SizeCap:
            return Failed(DownloadCode::TransferFailed, CURLE_FILESIZE_EXCEEDED);
        case Abort::Status:
            return Failed(DownloadCode::HttpStatus, status);
        case Abort::StatusQuery:
            return Failed(DownloadCode::StatusUnreadable, CURLE_BAD_FUNCTION_ARGUMENT);
        case Abort::None:
            break;
    }
    return Stopped();
}

Ending Transfer::Stopped() {
    file.Close();
    return Finished(DownloadCode::Stopped);
}

void Transfer::ResetAnswer() {
    mode = Mode::Pending;
    redirectTo.clear();
    abort = Abort::None;
    status = 0;
    lengthKnown = false;
    contentLength = 0;
    received = 0;
}

void Transfer::Accept() {
    long code = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
        abort = Abort::StatusQuery;
        return;
    }
    status = code;
    // The Location header is read here rather than asked of curl: curl tells where a redirect
    // leads only once the answer's body has ended, and a redirect is known at its first byte.
    if (IsRedirectStatus(status) && !location.empty()) {
        redirectTo = ResolveLocation(askedUrl, location);
        if (!redirectTo.empty()) {
            mode = Mode::Redirect;
            return;
        }
    }
    if (!IsAcceptedStatus(status)) {
        abort = Abort::Status;
        return;
    }
    mode = IsLoginStatus(status) ? Mode::Discard : Mode::Keep;
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        length = headerLength;
    }
    if (length >= 0) {
        lengthKnown = true;
        contentLength = static_cast<std::uint64_t>(length);
    }
}

// Tells the caller the answer was accepted; false when a stop came meanwhile.
bool Transfer::Announce() {
    received = 0;
    progress.Start(lengthKnown, contentLength);
    return !StopSeen();
}

void Transfer::Progress() {
    progress.Tell(received);
}

bool Transfer::PastCap(std::uint64_t bodyBytes) const {
    if (limits.maxSize > 0 && bodyBytes > limits.maxSize) return true;
    return !lengthKnown && limits.maxUnannouncedSize > 0 && bodyBytes > limits.maxUnannouncedSize;
}

std::size_t Transfer::Write(const char* data, std::size_t size) {
    if (mode == Mode::Pending) {
        Accept();
        if (abort != Abort::None) return kWriteFailed;
        if (mode == Mode::Keep && !Announce()) {
            abort = Abort::Stop;
            return kWriteFailed;
        }
    }
    if (mode == Mode::Discard || mode == Mode::Redirect) {
        // Dropped, but an endless body must not keep the transfer going either.
        received += size;
        if (PastCap(received)) {
            abort = Abort::SizeCap;
            return kWriteFailed;
        }
        return size;
    }
    if (StopSeen()) {
        // The piece just read is not written.
        received += size;
        Progress();
        abort = Abort::Stop;
        return kWriteFailed;
    }
    if (PastCap(received + size)) {
        abort = Abort::SizeCap;
        return kWriteFailed;
    }
    if (const int error = file.Write(data, size)) {
        fileError = error;
        abort = Abort::File;
        return kWriteFailed;
    }
    received += size;
    Progress();
    if (StopSeen()) {
        abort = Abort::Stop;
        return kWriteFailed;
    }
    return size;
}

std::size_t Transfer::OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->Write(data, size * count);
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new answer begins
        transfer.headerLength = -1;
        transfer.location.clear();
    }
    if (const auto value = HeaderValue(line, "content-length:")) {
        const std::string text(*value);
        char* end = nullptr;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        if (end != text.c_str() && number >= 0) transfer.headerLength = number;
    }
    if (const auto value = HeaderValue(line, "location:"); value && transfer.location.empty()) {
        transfer.location = *value;
    }
    return size * count;
}

int Transfer::OnPoll(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Called often while data flows and about once a second while nothing does.
    return static_cast<Transfer*>(self)->StopSeen() ? 1 : 0;
}

// Sets libcurl up once per process.
void EnsureCurlReady() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool UrlParses(const std::string& text) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

std::string TransportErrorText(std::int64_t detail) {
    return curl_easy_strerror(static_cast<CURLcode>(detail));
}

bool PassedSizeCap(const DownloadResult& result) {
    return result.Started() && result.code == DownloadCode::TransferFailed &&
           result.detail == CURLE_FILESIZE_EXCEEDED;
}

DownloadResult RunTransfer(const DownloadRequest& request, std::stop_token stop,
                           const DownloadEvents& events, LocalFile& file) {
    EnsureCurlReady();
    return Transfer(request, std::move(stop), events, file).Run();
}

}  // namespace veltro
