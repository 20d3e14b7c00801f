#include "network/http_download.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "network/http_transfer.h"
#include "network/local_file.h"

namespace veltro {

namespace {

std::string CodeCause(DownloadCode code, std::int64_t detail) {
    // The failures before HttpStatus carry the transport's code, except a local file that
    // could not be written (errno); the transport's text of such a number is still the best
    // short name there is.
    const auto transportText = [detail] {
        return TransportErrorText(detail) + " (code " + std::to_string(detail) + ")";
    };
    switch (code) {
        case DownloadCode::Ok:
            return {};
        case DownloadCode::SessionFailed:
            return "the transfer could not be set up: " + transportText();
        case DownloadCode::RequestFailed:
            return "request failed: " + transportText();
        case DownloadCode::TransferFailed:
            return "transfer failed: " + transportText();
        case DownloadCode::StatusUnreadable:
            return "the answer's status could not be read";
        case DownloadCode::HttpStatus:
            return "HTTP status " + std::to_string(detail);
        case DownloadCode::Stopped:
            return "stopped";
    }
    return "download result " + std::to_string(static_cast<int>(code));
}

// Prepares the local file as the transfer needs it; empty when ready, else the reason, in the
// words the window shows.
std::string PrepareLocalFile(const DownloadRequest& request, LocalFile& file) {
    std::error_code error;
    const bool exists = std::filesystem::exists(request.localFile, error);
    const auto offset = static_cast<std::uint32_t>(request.startOffset);
    if (exists && offset == 0 && request.failIfExists) {
        return "The file '" + request.localFile + "' already exists.";
    }
    if (const int code = file.Open(request.localFile, exists && offset > 0)) {
        return "An error occured while opening the file to be downloaded, Error:" +
               std::to_string(code);
    }
    if (const int code = file.SetLength(offset)) {
        file.Close();
        return "An error occurred while seeking to the end of the file to be downloaded, Error:" +
               std::to_string(code);
    }
    return {};
}

}  // namespace

std::string DescribeDownloadResult(const DownloadResult& result) {
    if (!result.Started()) return result.notStarted;
    std::string cause = CodeCause(result.code, result.detail);
    if (result.code == DownloadCode::Ok || result.code == DownloadCode::Stopped ||
        result.redirects == 0)
        return cause;
    const std::string hops =
        result.redirects == 1 ? "1 redirect" : std::to_string(result.redirects) + " redirects";
    return cause + ", at " + result.url + " (after " + hops + ")";
}

DownloadResult Download(const DownloadRequest& original, std::stop_token stop,
                        const DownloadEvents& events) {
    DownloadRequest request = original;
    if (!UrlParses(request.url)) {
        request.url = "http://" + request.url;
        if (!UrlParses(request.url)) {
            return {.notStarted = "Failed to parse the URL: " + request.url + "\n",
                    .url = request.url};
        }
    }
    LocalFile file;
    if (std::string problem = PrepareLocalFile(request, file); !problem.empty()) {
        return {.notStarted = std::move(problem), .url = request.url};
    }
    DownloadResult result = RunTransfer(request, stop, events, file);
    // A failure leaves no file behind: a part of a refused or broken body is not worth keeping.
    if (result.code != DownloadCode::Ok && result.code != DownloadCode::Stopped) {
        file.Close();
        std::error_code ignored;
        std::filesystem::remove(request.localFile, ignored);
    }
    return result;
}

}  // namespace veltro
