#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <optional>
#include <string>

namespace veltro::platform {

// The parts of a URL as WinHttpCrackUrl finds them.
struct CrackedUrl {
    std::wstring scheme;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object;  // path and query, as the request sends them
    bool secure = false;
};

// The URL (UTF-8) taken apart; nullopt with the system's error when it is none WinHTTP takes.
std::optional<CrackedUrl> Crack(const std::string& url, DWORD* error);

// The scheme as the text spells it, for a URL the system could not take apart.
std::string SchemeOf(const std::string& url);

// A header of the answer as text, and the Content-Length as a number; nullopt without one.
std::optional<std::wstring> TextHeader(HINTERNET request, DWORD which);
std::optional<std::uint64_t> ContentLength(HINTERNET request);

// An asynchronous session for the access type (kAccessPreconfig: the system's proxy settings,
// kAccessDirect, kAccessProxy with proxy); null with the system's error.
HINTERNET OpenAsyncSession(const std::string& agent, std::int32_t accessType,
                           const std::string& proxy);

}  // namespace veltro::platform
