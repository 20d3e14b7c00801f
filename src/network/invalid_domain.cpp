#include "network/invalid_domain.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace veltro {

bool NamesInvalidDomain(const std::string& url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME)) {
        return false;
    }
    char* part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK || !part) return false;
    std::string host(part);
    curl_free(part);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host.ends_with(".")) host.pop_back();  // the root label
    return host == "invalid" || host.ends_with(".invalid");
}

}  // namespace veltro
