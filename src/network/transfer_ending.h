#pragma once

#include <cstdint>

#include "network/http_download.h"

namespace veltro::transfer {

// How one step of a transfer ended, before the result names where; each system's transport
// goes from step to step until one does not end Ok.
struct Ending {
    DownloadCode code = DownloadCode::Ok;
    std::int64_t detail = 0;

    bool GoesOn() const { return code == DownloadCode::Ok; }
};

inline Ending Finished(DownloadCode code) {
    return {code, 0};
}

inline Ending Failed(DownloadCode code, std::int64_t detail) {
    return {code, detail};
}

}  // namespace veltro::transfer
