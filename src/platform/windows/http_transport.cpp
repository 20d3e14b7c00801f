#include "network/http_download.h"

namespace veltro {

// This Windows build has no HTTP transport yet: every transfer is refused before it begins, so
// that whatever asks for one is told why and goes on. The command line refuses the commands
// that need one before they start.
DownloadResult Download(const DownloadRequest& request, std::stop_token, const DownloadEvents&) {
    return {.notStarted = "this Windows build has no HTTP transport yet", .url = request.url};
}

std::string DescribeDownloadResult(const DownloadResult& result) {
    return result.notStarted;
}

bool PassedSizeCap(const DownloadResult&) {
    return false;
}

}  // namespace veltro
