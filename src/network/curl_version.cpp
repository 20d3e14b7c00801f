/*
 * Reads libcurl's runtime version text, or gives "unknown" when libcurl reports none.
 */
#include "network/curl_version.h"

#include <curl/curl.h>

namespace veltro {

std::string CurlRuntimeVersion() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->version ? info->version : "unknown";
}

}  // namespace veltro
