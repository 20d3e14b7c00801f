#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/ports.h"
#include "app/update.h"
#include "device/cancellation.h"
#include "network/transfer_bounds.h"
#include "update/archive.h"
#include "update/archiver_host.h"

namespace veltro {

// What the package fetch needs from the window; it runs on the update worker's thread.
struct FetchContext {
    // Hands a change of the state to the window's thread; the transfer's progress goes this way.
    std::function<void(StateStep)> tell;
    ArchiverHost& archivers;
    std::string privateFolder;  // the per-user folder that holds every temporary file
    std::string packageUrl;
    CancelToken cancel;  // the update's: ends the transfer and the archiver
    // Runs work on the window's thread after what was posted before it.
    std::function<void(std::function<void()>)> onWindowThread;
    UnpackCaps unpackCaps{};  // the build's; tests choose small ones
    // The package cap and the low-speed bounds, as the front end set them.
    TransferBounds bounds{};
};

// Downloads the package named by the version file, unpacks it and finds its update file.
FetchedPackage FetchPackage(FetchContext& context);

}  // namespace veltro
