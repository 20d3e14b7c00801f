#include "sim/update_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "sim/body_source.h"

namespace veltro::sim {

namespace {

constexpr const char* kContentType = "application/octet-stream";
constexpr std::size_t kPiece = 256 * 1024;  // bytes handed to the socket per call at full speed
constexpr int kPaceStepMs = 50;             // a trickle sends a small piece this often

struct Entry {
    std::shared_ptr<const std::vector<std::uint8_t>> body;
    ServeOptions options;
};

std::string Base64(const std::string& text) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each full group of 3 bytes becomes 4 digits, and 1 or 2 leftover bytes are padded with '=';
    // for example, "ab" gives "YWI=".
    for (; i + 2 < text.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16 |
                           static_cast<unsigned char>(text[i + 1]) << 8 |
                           static_cast<unsigned char>(text[i + 2]);
        out +=
            {kDigits[v >> 18 & 63], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63], kDigits[v & 63]};
    }
    if (i + 1 == text.size()) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += {kDigits[v >> 18 & 63], kDigits[v >> 12 & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16 |
                           static_cast<unsigned char>(text[i + 1]) << 8;
        out += {kDigits[v >> 18 & 63], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63], '='};
    }
    return out;
}

// The path of a request, also when it came to us as a proxy ("GET http://host/path").
std::string PathOf(const httplib::Request& request) {
    const std::string& path = request.path;
    const auto scheme = path.find("://");
    // A path that already starts with '/' is kept as is, even when its query contains "://".
    if (scheme == std::string::npos || path.empty() || path.front() == '/') return path;
    const auto slash = path.find('/', scheme + 3);
    return slash == std::string::npos ? std::string("/") : path.substr(slash);
}

// The first byte asked for by "bytes=N-" or "bytes=N-M"; none for anything else.
std::optional<std::uint64_t> RangeStart(const std::string& header) {
    constexpr std::string_view kPrefix = "bytes=";
    // The end of the range is ignored, since the answer always runs to the end of the body. A
    // suffix range such as "bytes=-500" has no start digit and yields none.
    if (header.rfind(kPrefix, 0) != 0) return std::nullopt;
    std::uint64_t value = 0;
    std::size_t i = kPrefix.size();
    if (i >= header.size() || header[i] < '0' || header[i] > '9') return std::nullopt;
    for (; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(header[i] - '0');
    }
    // Digits without a following '-' are not a range.
    if (i >= header.size() || header[i] != '-') return std::nullopt;
    return value;
}

// What a redirect sends: its status, and a body as nginx and Apache write one unless the options
// give another.
Entry RedirectAnswer(const Entry& entry) {
    const ServeOptions& options = entry.options;
    const std::string status = std::to_string(options.redirectStatus);
    const std::string page = options.redirectBody.value_or(
        "<html>\r\n<head><title>" + status + " Moved</title></head>\r\n<body>\r\n<center><h1>" +
        status + " Moved</h1></center>\r\n</body>\r\n</html>\r\n");
    Entry answer{std::make_shared<const std::vector<std::uint8_t>>(page.begin(), page.end()),
                 options};
    // Sent with the redirect status, and with ranges off so a Range header cannot turn the page
    // into a 206.
    answer.options.status = options.redirectStatus;
    answer.options.ranges = false;
    return answer;
}

}  // namespace

struct UpdateServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    // Wakes slow answers when the server stops.
    mutable std::mutex stopMutex;
    mutable std::condition_variable stopped;
    // Guards entries and records.
    mutable std::mutex lock;
    // Keyed by normalized path; the shared pointers let Handle keep using an entry while Serve or
    // Remove replaces it.
    std::map<std::string, std::shared_ptr<const Entry>> entries;
    std::vector<RequestRecord> records;
    // Bodies begun and not yet ended, sent or given up on.
    mutable std::atomic<std::size_t> bodiesSending{0};

    void Handle(const httplib::Request& request, httplib::Response& response);
    std::shared_ptr<const Entry> Find(const std::string& path) const;
    void Record(const httplib::Request& request, const std::string& path);
    bool Authorized(const httplib::Request& request, const ServeOptions& options) const;
    void SendBody(const httplib::Request& request, httplib::Response& response,
                  const Entry& entry) const;
    bool Pace(std::size_t bytes, std::uint64_t bytesPerSecond) const;
};

std::shared_ptr<const Entry> UpdateServer::Impl::Find(const std::string& path) const {
    // Returns a copy of the shared pointer, taken under the lock.
    const std::lock_guard guard(lock);
    const auto found = entries.find(path);
    return found == entries.end() ? nullptr : found->second;
}

void UpdateServer::Impl::Record(const httplib::Request& request, const std::string& path) {
    RequestRecord record{path,
                         request.target,
                         request.get_header_value("Range"),
                         request.get_header_value("Authorization"),
                         request.get_header_value("Proxy-Authorization"),
                         request.get_header_value("User-Agent")};
    const std::lock_guard guard(lock);
    records.push_back(std::move(record));
}

bool UpdateServer::Impl::Authorized(const httplib::Request& request,
                                    const ServeOptions& options) const {
    // With no user configured, no credentials are required.
    if (options.user.empty()) return true;
    const char* header = options.proxyAuth ? "Proxy-Authorization" : "Authorization";
    // An exact string comparison with the Basic header built from user and password.
    return request.get_header_value(header) ==
           "Basic " + Base64(options.user + ":" + options.password);
}

void UpdateServer::Impl::Handle(const httplib::Request& request, httplib::Response& response) {
    // Ranges are answered here, by the rules of HTTP; the library's own handling must not
    // cut the body a second time. The request object is the server's own, not a constant.
    const_cast<httplib::Request&>(request).ranges.clear();
    const std::string path = PathOf(request);
    // Recorded before the lookup, so RequestCount and Requests include requests that end in 404,
    // 401 or 407.
    Record(request, path);
    const auto entry = Find(path);
    if (!entry) {
        response.status = 404;
        response.set_content("Not Found", "text/plain");
        return;
    }
    const ServeOptions& options = entry->options;
    if (!Authorized(request, options)) {
        // Proxy authentication answers 407 with Proxy-Authenticate; server authentication answers
        // 401 with WWW-Authenticate.
        response.status = options.proxyAuth ? 407 : 401;
        response.set_header(options.proxyAuth ? "Proxy-Authenticate" : "WWW-Authenticate",
                            "Basic realm=\"veltro\"");
        response.set_content("Authorization required", "text/plain");
        return;
    }
    // Credentials are checked before the redirect, so a protected redirect asks for them first.
    if (!options.redirectTo.empty()) {
        response.set_header("Location", options.redirectTo);
        // The redirect page goes through SendBody, so the entry's padding, cut, pace and chunking
        // options apply to it as well.
        SendBody(request, response, RedirectAnswer(*entry));
        return;
    }
    SendBody(request, response, *entry);
}

void UpdateServer::Impl::SendBody(const httplib::Request& request, httplib::Response& response,
                                  const Entry& entry) const {
    const ServeOptions& options = entry.options;
    // padTo goes to BodySource, whose Size gives the total that is served.
    const BodySource source(entry.body, options.padTo);
    const std::uint64_t total = source.Size();
    std::uint64_t start = 0;
    response.status = options.status;
    if (!options.contentEncoding.empty()) {
        response.set_header("Content-Encoding", options.contentEncoding);
    }
    const auto asked = RangeStart(request.get_header_value("Range"));
    // Ranges are honoured only when enabled, for a 200 answer and a non-empty body; otherwise the
    // whole body is sent with its normal status.
    if (asked && options.ranges && options.status == 200 && total > 0) {
        if (*asked >= total) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(total));
            return;
        }
        start = std::min(*asked, total);
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                 std::to_string(total - 1) + "/" +
                                                 std::to_string(total));
    }
    // Example: a 600-byte remainder with cutAfter 100 sends 100 bytes, and without cutAfter all
    // 600.
    const std::uint64_t length = total - start;
    const std::uint64_t sent = std::min(length, options.cutAfter.value_or(length));
    const std::uint64_t rate = options.bytesPerSecond;
    // One piece of the body from offset on; false ends the connection.
    auto send = [this, source, start, sent, rate](std::size_t offset, httplib::DataSink& sink) {
        // At full speed, each call hands over up to kPiece bytes.
        std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, sent - offset));
        if (rate > 0) {
            // When throttled, a piece is what the rate allows in kPaceStepMs, at least 1 byte. At
            // 10000 bytes per second that is 500 bytes, each piece sent after a 50 ms wait.
            piece =
                std::min<std::size_t>(piece, std::max<std::uint64_t>(1, rate * kPaceStepMs / 1000));
            // Stop cuts the wait short, and returning false ends the connection.
            if (!Pace(piece, rate)) return false;
        }
        const auto [data, size] = source.Span(start + offset, piece);
        return sink.write(reinterpret_cast<const char*>(data), size);
    };
    // The library lets the body go, ended or broken off, when the answer is done with.
    ++bodiesSending;
    auto ended = [this](bool) { --bodiesSending; };
    if (options.chunked) {
        response.set_chunked_content_provider(
            kContentType,
            [send, sent, length](std::size_t offset, httplib::DataSink& sink) {
                // offset is the number of bytes already sent.
                if (offset < sent) return send(offset, sink);
                if (sent < length) return false;  // cut: no closing chunk
                // Only a body sent in full gets the closing chunk.
                sink.done();
                return true;
            },
            ended);
        return;
    }
    // Content-Length announces the full remainder even when cutAfter sends less, so the client
    // sees the connection end early.
    response.set_content_provider(
        static_cast<std::size_t>(length), kContentType,
        [send, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Returning false once offset reaches sent ends the connection short of the announced
            // length.
            return offset < sent && send(offset, sink);
        },
        ended);
}

bool UpdateServer::Impl::Pace(std::size_t bytes, std::uint64_t bytesPerSecond) const {
    // Example: 500 bytes at 10000 bytes per second wait 50 ms.
    const auto wait = std::chrono::milliseconds(bytes * 1000 / bytesPerSecond);
    std::unique_lock lock(stopMutex);
    // wait_for returns the predicate's value, true once Stop has set stopping. Pace therefore
    // returns false on stop and true after a full wait.
    return !stopped.wait_for(lock, wait, [this] { return stopping.load(); });
}

UpdateServer::UpdateServer() : impl(std::make_unique<Impl>()) {
    // Idle kept-alive connections are closed after 1 second.
    impl->server.set_keep_alive_timeout(1);
    // One handler matches every path, and Handle does all routing itself.
    impl->server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        impl->Handle(request, response);
    });
}

UpdateServer::~UpdateServer() {
    // Stops and joins the listening thread before Impl is destroyed.
    Stop();
}

bool UpdateServer::Start() {
    // Already started, so the earlier port stays.
    if (impl->thread.joinable()) return true;
    // Binds to loopback only, on a free port chosen by the system.
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) return false;
    impl->thread = std::thread([this] { impl->server.listen_after_bind(); });
    // A stop that comes before the accept loop runs would be missed and the loop would run on:
    // Start returns only once the loop has begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!impl->server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void UpdateServer::Stop() {
    // Not started or already stopped, so there is nothing to do.
    if (!impl->thread.joinable()) return;
    {
        const std::lock_guard lock(impl->stopMutex);
        // Set under stopMutex so a Pace about to wait cannot miss the notification.
        impl->stopping = true;
    }
    impl->stopped.notify_all();
    // Ends the accept loop so the thread can be joined.
    impl->server.stop();
    impl->thread.join();
}

int UpdateServer::Port() const {
    return impl->port;
}

std::string UpdateServer::Url(const std::string& path) const {
    // Before Start, the port is 0.
    return "http://127.0.0.1:" + std::to_string(impl->port) + path;
}

void UpdateServer::Serve(const std::string& path, std::vector<std::uint8_t> body,
                         ServeOptions options) {
    auto entry = std::make_shared<const Entry>(Entry{
        std::make_shared<const std::vector<std::uint8_t>>(std::move(body)), std::move(options)});
    const std::lock_guard guard(impl->lock);
    // Replaces any entry already at this path.
    impl->entries[path] = std::move(entry);
}

void UpdateServer::Serve(const std::string& path, std::string_view body, ServeOptions options) {
    Serve(path, std::vector<std::uint8_t>(body.begin(), body.end()), std::move(options));
}

void UpdateServer::ServeRedirectLoop(const std::string& path) {
    ServeOptions options;
    options.redirectTo = path;
    // The entry redirects to its own path, so a client following redirects never reaches a body.
    Serve(path, std::vector<std::uint8_t>{}, std::move(options));
}

void UpdateServer::Remove(const std::string& path) {
    const std::lock_guard guard(impl->lock);
    // Later requests for the path get 404.
    impl->entries.erase(path);
}

std::vector<RequestRecord> UpdateServer::Requests() const {
    const std::lock_guard guard(impl->lock);
    // A copy, so callers can read it while requests continue.
    return impl->records;
}

std::size_t UpdateServer::BodiesInFlight() const {
    return impl->bodiesSending.load();
}

std::size_t UpdateServer::RequestCount(const std::string& path) const {
    const std::lock_guard guard(impl->lock);
    // Matches the normalized path, so proxy-form requests count under their path.
    return static_cast<std::size_t>(
        std::count_if(impl->records.begin(), impl->records.end(),
                      [&path](const RequestRecord& r) { return r.path == path; }));
}

}  // namespace veltro::sim
