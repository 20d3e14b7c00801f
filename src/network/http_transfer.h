#pragma once

#include <cstdint>

namespace veltro {

class CHttpDownload;

// How one run of the transfer ended; CHttpDownload::Run turns it into the final message.
struct TransferOutcome {
    enum class Kind { Silent, Finished, Error };
    Kind kind = Kind::Silent;
    int code = 0;             // result code for Finished and Error
    std::int64_t detail = 0;  // lParam of WM_DOWNLOAD_FINISHED
};

// Sets libcurl up once per process; must happen before the first transfer's thread starts.
void EnsureCurlReady();

// Runs the transfer described by the downloader's fields: stop checks, the request, the body
// into m_file and the progress messages. The local file is closed for a Finished outcome.
TransferOutcome RunTransfer(CHttpDownload& download);

}  // namespace veltro
