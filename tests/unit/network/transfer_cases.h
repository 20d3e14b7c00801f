#pragma once

// Transfers that every system's transport must end alike, as a table, and the answers of the
// local update server they ask for. The Linux tests serve them from a server in the test itself;
// the Windows tests run under wine and ask a server the Linux build runs beside them on
// 127.0.0.1 (tests/windows/update_server_for_wine.cpp), which serves the same answers.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "network/http_download.h"
#include "sim/update_server.h"

namespace veltro::test {

// The same bytes on every system: mt19937's sequence is fixed by the standard.
inline std::vector<std::uint8_t> CaseBody(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

inline constexpr std::size_t kPlainSize = 300 * 1024;
inline constexpr std::size_t kSlowSize = 20000;
inline constexpr std::uint64_t kSlowBytesPerSecond = 2000;  // 1 % every 100 ms

// Why a transfer failed, in the words of no system in particular; each test names its system's
// detail for each.
enum class Cause {
    None,
    HttpStatus404,
    SizeCap,
    TimedOut,
    SchemeRefused,
    ReservedName,
    TooManyRedirects,
};

// Bounds small enough for a quick test, large enough for a loaded machine.
inline DownloadLimits CaseLimits() {
    DownloadLimits limits;
    limits.connectTimeoutMs = 60000;
    limits.lowSpeedLimit = 1;
    limits.lowSpeedTime = 30;
    return limits;
}

struct TransferCase {
    const char* label;
    std::string path;  // asked of the local server
    DownloadCode code;
    Cause cause;
    std::int32_t redirects;  // followed to where it ended
    std::string endedAt;     // a path of the server, or a whole URL
    // What a good transfer leaves: the plain body, or an empty file (a login refused).
    bool plainBody = true;
    std::uint64_t announced = kPlainSize;  // told as started
    DownloadLimits limits = CaseLimits();
    Credentials serverLogin{};
    // Through the server as a named proxy, to a port where nothing listens: only the proxy
    // can answer.
    bool viaProxy = false;
};

// Where a case through the proxy asks; nothing listens there.
inline constexpr const char* kBehindProxy = "http://127.0.0.1:1";

inline std::vector<TransferCase> TransferCases() {
    DownloadLimits capped = CaseLimits();
    capped.maxSize = 64 * 1024;
    capped.maxUnannouncedSize = 4096;
    DownloadLimits slowFloor = CaseLimits();  // the server trickles far below the floor
    slowFloor.lowSpeedLimit = 1000;
    slowFloor.lowSpeedTime = 1;
    DownloadLimits wholeBound = CaseLimits();  // steady, yet slower than the whole bound allows
    wholeBound.timeoutMs = 500;
    constexpr std::uint64_t kRefusal = sizeof "Authorization required" - 1;
    const auto failing = [](const char* label, const char* path, DownloadCode code, Cause cause,
                            std::int32_t redirects, const char* endedAt,
                            DownloadLimits limits = CaseLimits()) {
        return TransferCase{label, path, code, cause, redirects, endedAt, false, 0, limits};
    };
    return {
        {"a plain fetch", "/plain.bin", DownloadCode::Ok, Cause::None, 0, "/plain.bin"},
        {"a body without its length", "/chunked.bin", DownloadCode::Ok, Cause::None, 0,
         "/chunked.bin", true, 0},
        {"a named proxy",
         "/plain.bin",
         DownloadCode::Ok,
         Cause::None,
         0,
         "/plain.bin",
         true,
         kPlainSize,
         CaseLimits(),
         {},
         true},
        {"a redirect chain, every kind, a relative Location", "/chain/1", DownloadCode::Ok,
         Cause::None, 4, "/plain.bin"},
        {"a login the request has: offered when asked",
         "/login.bin",
         DownloadCode::Ok,
         Cause::None,
         0,
         "/login.bin",
         true,
         kPlainSize,
         CaseLimits(),
         {"ann", "secret"}},
        {"a login on the same server, behind a redirect",
         "/to-login",
         DownloadCode::Ok,
         Cause::None,
         1,
         "/login.bin",
         true,
         kPlainSize,
         CaseLimits(),
         {"ann", "secret"}},
        {"a login refused: the refusal's body dropped, an empty file",
         "/login.bin",
         DownloadCode::Ok,
         Cause::None,
         0,
         "/login.bin",
         false,
         kRefusal,
         CaseLimits(),
         {"ann", "wrong"}},
        {"no login for a 401: the same", "/login.bin", DownloadCode::Ok, Cause::None, 0,
         "/login.bin", false, kRefusal},
        failing("a chain that ends at a reserved name", "/refused/1", DownloadCode::RequestFailed,
                Cause::ReservedName, 2, "http://update.invalid/p.zip"),
        failing("a hop to another scheme", "/refused/ftp", DownloadCode::RequestFailed,
                Cause::SchemeRefused, 1, "ftp://127.0.0.1/p.zip"),
        failing("a redirect loop", "/loop", DownloadCode::RequestFailed, Cause::TooManyRedirects, 5,
                "/loop"),
        failing("no such file", "/missing.zip", DownloadCode::HttpStatus, Cause::HttpStatus404, 0,
                "/missing.zip"),
        failing("announced over the size cap", "/big.bin", DownloadCode::TransferFailed,
                Cause::SizeCap, 0, "/big.bin", capped),
        failing("unannounced over the cap", "/endless.bin", DownloadCode::TransferFailed,
                Cause::SizeCap, 0, "/endless.bin", capped),
        failing("a server that stops answering", "/stalled.bin", DownloadCode::TransferFailed,
                Cause::TimedOut, 0, "/stalled.bin", slowFloor),
        failing("past the whole transfer's bound", "/steady.bin", DownloadCode::TransferFailed,
                Cause::TimedOut, 0, "/steady.bin", wholeBound),
    };
}

// What the cases ask for, served by the local update server.
inline void ServeTransferCases(sim::UpdateServer& server) {
    server.Serve("/plain.bin", CaseBody(kPlainSize, 7));
    sim::ServeOptions chunked;
    chunked.chunked = true;
    server.Serve("/chunked.bin", CaseBody(kPlainSize, 7), chunked);
    sim::ServeOptions login;
    login.user = "ann";
    login.password = "secret";
    server.Serve("/login.bin", CaseBody(kPlainSize, 7), login);
    const auto redirect = [&server](const std::string& path, const std::string& to, int status) {
        sim::ServeOptions options;
        options.redirectTo = to;
        options.redirectStatus = status;
        server.Serve(path, "", options);
    };
    redirect("/chain/1", "/chain/2", 301);
    redirect("/chain/2", "3", 302);  // relative to /chain/
    redirect("/chain/3", server.Url("/chain/4"), 303);
    redirect("/chain/4", "/plain.bin", 307);
    redirect("/to-login", "/login.bin", 302);
    redirect("/refused/1", "/refused/2", 308);
    redirect("/refused/2", "http://update.invalid/p.zip", 302);
    redirect("/refused/ftp", "ftp://127.0.0.1/p.zip", 302);
    server.ServeRedirectLoop("/loop");
    sim::ServeOptions big;
    big.padTo = 1 << 20;
    server.Serve("/big.bin", "PK", big);
    sim::ServeOptions endless;
    endless.chunked = true;
    endless.padTo = std::uint64_t{1} << 40;
    server.Serve("/endless.bin", "PK", endless);
    sim::ServeOptions stalled;
    stalled.bytesPerSecond = 1;
    stalled.padTo = 1000;
    server.Serve("/stalled.bin", "PK", stalled);
    sim::ServeOptions steady;
    steady.bytesPerSecond = 8192;
    steady.padTo = 60000;
    server.Serve("/steady.bin", "PK", steady);
    sim::ServeOptions slow;
    slow.bytesPerSecond = kSlowBytesPerSecond;
    server.Serve("/slow.bin", CaseBody(kSlowSize, 11), slow);
}

}  // namespace veltro::test
