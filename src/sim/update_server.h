#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::sim {

// How the server answers one path. The defaults answer like a plain, well-behaved web server;
// each field adds one way in which servers out there misbehave. They combine.
struct ServeOptions {
    // Any other status answers with the registered bytes as its body (404, 500, ...).
    int status = 200;
    // No Content-Length: the body goes out chunked.
    bool chunked = false;
    // Trickle: at most this many body bytes per second; 0 sends as fast as the client reads.
    std::uint64_t bytesPerSecond = 0;
    // Truncated: the full length is announced, but the connection is closed after this many
    // body bytes.
    std::optional<std::uint64_t> cutAfter;
    // Oversized: the body goes on with filler bytes up to this length, made as it is sent, so a
    // huge body costs no memory. 0: just the registered bytes.
    std::uint64_t padTo = 0;
    // A redirect (redirectStatus) to this path or absolute URL; the path itself makes a loop.
    // Its body is redirectBody, else a small HTML page as web servers send one; chunked and
    // cutAfter apply to it as to any body.
    std::string redirectTo;
    int redirectStatus = 302;
    std::optional<std::string> redirectBody;
    // Sent as the Content-Encoding header as it stands; the body still goes out as registered.
    std::string contentEncoding;
    // With a user: Basic credentials are required, else 401 (or 407 with proxyAuth, checking
    // Proxy-Authorization as a proxy would).
    std::string user;
    std::string password;
    bool proxyAuth = false;
    // "Range: bytes=N-" (and N-M) gets 206 with the rest; false answers 200 with everything.
    bool ranges = true;
};

// What the server saw of one request.
struct RequestRecord {
    std::string path;    // without the scheme and host of a proxy request
    std::string target;  // as sent, e.g. "http://host/path" through a proxy
    std::string range;
    std::string authorization;
    std::string proxyAuthorization;
    std::string userAgent;
};

// An HTTP server on 127.0.0.1 with a port of its own choosing, on a thread of its own: the
// version files and packages of the simulation, and a test bench for the downloader. It also
// answers proxy requests ("GET http://host/path"), by path, so it can stand in for a proxy.
// Registration and the records are safe from any thread while the server runs.
class UpdateServer {
  public:
    UpdateServer();
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Binds a free port and starts serving; false when no port could be bound.
    bool Start();
    // Stops serving and waits for the server's threads; also done by the destructor.
    void Stop();
    int Port() const;
    // "http://127.0.0.1:PORT" followed by the path.
    std::string Url(const std::string& path) const;

    // Serves body at path (which begins with "/"), replacing what was there.
    void Serve(const std::string& path, std::vector<std::uint8_t> body, ServeOptions options = {});
    void Serve(const std::string& path, std::string_view body, ServeOptions options = {});
    // A path that redirects to itself, forever.
    void ServeRedirectLoop(const std::string& path);
    void Remove(const std::string& path);

    std::vector<RequestRecord> Requests() const;
    // Requests seen for one path.
    std::size_t RequestCount(const std::string& path) const;
    // Bodies still being sent. A client that hangs up ends its body at the next piece the
    // server tries to send, so a trickle's end shows soon after its client has gone.
    std::size_t BodiesInFlight() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace veltro::sim
