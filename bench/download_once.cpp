// One package download through CHttpDownload as a whole process, set up as the update worker
// sets it up (synchronous, the folder's free space and the package cap as size caps), for
// bench/download_vs_curl.sh to time beside `curl -o`.
//
// usage: download_once URL FILE [-v]  — exit status 0 when the transfer ended with DL_OK;
// -v counts the messages the window would have received, on stderr.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "device/message_sink.h"
#include "network/http_download.h"

namespace {

// Keeps the result and counts each kind of message, as cheaply as a window's queue takes them.
class CountingSink : public veltro::MessageSink {
  public:
    void Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override {
        ++counts[message];
        if (message == veltro::WM_DOWNLOAD_FINISHED) {
            result = static_cast<int>(wParam);
            detail = lParam;
        }
        if (message == veltro::WM_DOWNLOAD_PERCENT) lastPercent = wParam;
    }
    std::map<std::uint32_t, int> counts;
    int result = -1;
    std::int64_t detail = 0;
    std::uint64_t lastPercent = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const bool verbose = argc == 4 && std::string(argv[3]) == "-v";
    if (argc != 3 && !verbose) {
        std::fprintf(stderr, "usage: download_once URL FILE [-v]\n");
        return 2;
    }
    using namespace veltro;
    CountingSink sink;
    CHttpDownload download;
    download.Init(&sink, {.url = argv[1], .localFile = argv[2]});
    std::error_code ec;
    const auto space = std::filesystem::space(std::filesystem::path(argv[2]).parent_path(), ec);
    download.m_nMaxSize = ec ? 0 : std::max<std::uintmax_t>(space.available, 1);
    download.m_nMaxUnannouncedSize = TransferBounds::FromEnvironment().packageSizeCap;
    const std::string error = download.Start(true);
    download.Terminate();
    if (!error.empty()) {
        std::fprintf(stderr, "download_once: %s\n", error.c_str());
        return 1;
    }
    if (verbose) {
        std::fprintf(stderr, "started %d, percent %d (last %llu), speed %d, finished %d\n",
                     sink.counts[WM_DOWNLOAD_STARTED], sink.counts[WM_DOWNLOAD_PERCENT],
                     static_cast<unsigned long long>(sink.lastPercent),
                     sink.counts[WM_DOWNLOAD_SPEED], sink.counts[WM_DOWNLOAD_FINISHED]);
    }
    if (sink.result != DL_OK) {
        std::fprintf(stderr, "download_once: %s\n",
                     DescribeDownloadResult(sink.result, sink.detail).c_str());
        return 1;
    }
    return 0;
}
