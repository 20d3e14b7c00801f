#pragma once

#include <string>

namespace veltro {

// The version of the libcurl this process runs with, which may be newer than the one it was
// built against.
std::string CurlRuntimeVersion();

}  // namespace veltro
