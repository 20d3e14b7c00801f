#pragma once

#include <fstream>
#include <string>

namespace veltro {

// True when the path names a file that can be opened for reading.
inline bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

}  // namespace veltro
