/*
 * Turns a UTF-8 URL into the parts a WinHTTP request is made from, reads answer headers as text or
 * as a number, and opens asynchronous sessions for one of three access types. All of these work on
 * strings and handles the caller owns.
 */
#include "platform/windows/winhttp_parts.h"

#include <cwchar>

#include "network/http_download.h"
#include "platform/windows/wide_text.h"

namespace veltro::platform {

namespace {

// Closes what it opened: the user's proxy settings come as strings the caller frees.
struct IeProxyConfig : WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
    // Zero-filled, so the destructor frees only the strings the query filled in and skips the null
    // ones.
    IeProxyConfig() : WINHTTP_CURRENT_USER_IE_PROXY_CONFIG{} {}
    ~IeProxyConfig() {
        for (LPWSTR text : {lpszAutoConfigUrl, lpszProxy, lpszProxyBypass}) {
            if (text) GlobalFree(text);
        }
    }
    // Not copyable, so two objects never free the same strings.
    IeProxyConfig(const IeProxyConfig&) = delete;
    IeProxyConfig& operator=(const IeProxyConfig&) = delete;
};

// The system's proxy settings. Since Windows 8.1 WinHTTP applies them itself, automatic
// configuration included (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY). An older system refuses that
// access type; there the user's named proxy and its bypass list are taken from the settings
// the browser shares (WinHttpGetIEProxyConfigForCurrentUser), else WinHTTP's own default
// (netsh winhttp). An automatic configuration script is not run there.
HINTERNET OpenPreconfigured(const std::wstring& agent) {
    if (HINTERNET session =
            WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)) {
        return session;
    }
    IeProxyConfig user;
    // Only a user who named a proxy gets one here. The strings are freed when user leaves scope,
    // after WinHttpOpen has returned.
    if (WinHttpGetIEProxyConfigForCurrentUser(&user) && user.lpszProxy) {
        return WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy,
                           user.lpszProxyBypass ? user.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS,
                           WINHTTP_FLAG_ASYNC);
    }
    return WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
}

}  // namespace

std::optional<CrackedUrl> Crack(const std::string& url, DWORD* error) {
    const std::wstring wide = Widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A null pointer with a nonzero length asks WinHttpCrackUrl to point into wide rather than
    // copy, so the parts below must be copied out while wide is alive.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    // Widen gives empty for an empty URL and for invalid UTF-8 alike, and both report
    // ERROR_WINHTTP_INVALID_URL.
    if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) {
        *error = wide.empty() ? ERROR_WINHTTP_INVALID_URL : GetLastError();
        return std::nullopt;
    }
    CrackedUrl cracked;
    cracked.scheme.assign(parts.lpszScheme, parts.dwSchemeLength);
    cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    cracked.port = parts.nPort;
    cracked.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The fragment is the client's own; the query goes to the server.
    std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    cracked.object += extra.substr(0, extra.find(L'#'));
    if (cracked.object.empty()) cracked.object = L"/";
    cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return cracked;
}

std::string SchemeOf(const std::string& url) {
    const std::size_t colon = url.find("://");
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

std::optional<std::wstring> TextHeader(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    // The sizing call fails by design. Any error other than a short buffer, such as a header the
    // answer lacks, means there is no header.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    // size is in bytes, and the extra character leaves room for the terminator. After the second
    // call size counts bytes without it, so the resize drops it.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    text.resize(size / sizeof(wchar_t));
    return text;
}

std::optional<std::uint64_t> ContentLength(HINTERNET request) {
    const std::optional<std::wstring> text = TextHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!text || text->empty()) return std::nullopt;
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text->c_str(), &end, 10);
    // Leading digits are read, so "120 " gives 120. Text with no digits leaves end at the start
    // and gives nullopt.
    if (end == text->c_str()) return std::nullopt;
    return value;
}

HINTERNET OpenAsyncSession(const std::string& agentText, std::int32_t accessType,
                           const std::string& proxyText) {
    const std::wstring agent = Widen(agentText);
    // Any access type other than these two is taken as a named proxy with proxyText.
    if (accessType == kAccessPreconfig) return OpenPreconfigured(agent);
    if (accessType == kAccessDirect) {
        return WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    const std::wstring proxy = Widen(proxyText);
    return WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
}

}  // namespace veltro::platform
