#pragma once

#include <stop_token>

#include "network/http_download.h"

namespace veltro {

class LocalFile;

// Sets libcurl up once per process; must happen before the first transfer's thread starts.
void EnsureCurlReady();

// Runs the transfer the request describes, with its local file open and placed at the start
// offset: stop checks, the request, the body into the file and the progress events. The file is
// closed whenever the result is not a failure; on a failure the caller removes it.
DownloadResult RunTransfer(const DownloadRequest& request, std::stop_token stop,
                           const DownloadEvents& events, LocalFile& file);

}  // namespace veltro
