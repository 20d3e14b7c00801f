#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/demo_update.h"
#include "sim/update_server.h"
#include "update/archiver_host.h"

namespace veltro::sim {

inline constexpr const char* kDemoVersion = "20261201";
inline constexpr const char* kDemoVersionPath = "/UserFiles/File/qinghe.txt";  // this build's row

// Builds a demo update for the factory simulated device (data stamped 2026-12-01), packs it as a
// ZIP with an installed archiver and publishes it with the version file of this build's brand,
// so that a version check against the server finds it. The work folder holds the files.
bool PublishDemoUpdate(UpdateServer& server, ArchiverHost& archivers, const std::string& workDir,
                       std::string* error);

}  // namespace veltro::sim
