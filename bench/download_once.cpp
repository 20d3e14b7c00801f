// One package download through Download as a whole process, set up as the update worker
// sets it up (on its own thread, the folder's free space and the package cap as size caps), for
// bench/download_vs_curl.sh to time beside `curl -o`.
//
// usage: download_once URL FILE [-v]  — exit status 0 when the transfer ended with
// DownloadCode::Ok; -v counts the events the window would have been told, on stderr.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "network/http_download.h"
#include "platform/network_environment.h"

int main(int argc, char** argv) {
    const bool verbose = argc == 4 && std::string(argv[3]) == "-v";
    if (argc != 3 && !verbose) {
        std::fprintf(stderr, "usage: download_once URL FILE [-v]\n");
        return 2;
    }
    using namespace veltro;
    int started = 0, percents = 0, speeds = 0;
    std::uint32_t lastPercent = 0;
    const DownloadEvents events{
        .started = [&started](std::uint64_t, std::uint32_t) { ++started; },
        .percent =
            [&percents, &lastPercent](std::uint32_t percent) {
                ++percents;
                lastPercent = percent;
            },
        .speed = [&speeds](std::uint64_t, std::uint64_t) { ++speeds; },
    };
    DownloadRequest request{.url = argv[1], .localFile = argv[2]};
    std::error_code ec;
    const auto space = std::filesystem::space(std::filesystem::path(argv[2]).parent_path(), ec);
    request.limits.maxSize = ec ? 0 : std::max<std::uintmax_t>(space.available, 1);
    request.limits.maxUnannouncedSize = platform::TransferBoundsFromEnvironment().packageSizeCap;
    const DownloadResult result = Download(request, {}, events);
    if (verbose) {
        std::fprintf(stderr, "started %d, percent %d (last %u), speed %d, finished %d\n", started,
                     percents, lastPercent, speeds, result.Started() ? 1 : 0);
    }
    if (!result.Ok()) {
        std::fprintf(stderr, "download_once: %s\n", DescribeDownloadResult(result).c_str());
        return 1;
    }
    return 0;
}
