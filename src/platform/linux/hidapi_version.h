#pragma once

#include <string>

namespace veltro::platform {

// The version of the hidapi library this process runs with.
std::string HidapiRuntimeVersion();

}  // namespace veltro::platform
