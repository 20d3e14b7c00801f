#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "network/http_download.h"

namespace veltro {

class LocalFile;

// What each system's transport provides under Download: libcurl on Linux, WinHTTP on Windows.

// Whether the text parses as a URL with a host; a scheme other than http and https parses too,
// and the transfer refuses it with its own result.
bool UrlParses(const std::string& text);

// The transport's words for the detail of a failure before an HTTP status (its own error code,
// or errno of the local file).
std::string TransportErrorText(std::int64_t detail);

// Runs the transfer the request describes, with its local file open and placed at the start
// offset: stop checks, the request, the body into the file and the progress events. The file is
// closed whenever the result is not a failure; on a failure the caller removes it.
DownloadResult RunTransfer(const DownloadRequest& request, std::stop_token stop,
                           const DownloadEvents& events, LocalFile& file);

}  // namespace veltro
