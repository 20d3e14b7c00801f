/*
 * Parses the URL with libcurl, supplying a default scheme when none is given, and hands its host
 * to HostInInvalidDomain; a URL that fails to parse or has no host answers false.
 */
#include "network/invalid_domain.h"

#include <curl/curl.h>

#include <memory>

#include "network/hop_rules.h"

namespace veltro {

bool NamesInvalidDomain(const std::string& url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME)) {
        return false;
    }
    char* part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK || !part) return false;
    const bool reserved = HostInInvalidDomain(part);
    curl_free(part);
    return reserved;
}

}  // namespace veltro
