#pragma once

#include <nlohmann/json.hpp>

#include "identity/device_info.h"

namespace veltro::cli {

// The device record in the form `info` prints.
nlohmann::ordered_json DeviceRecordJson(const DeviceInfo& device);

}  // namespace veltro::cli
