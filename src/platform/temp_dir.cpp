/*
 * Gives TempDir single ownership of its folder. A move empties the source's path, so only one
 * object removes the folder. Remove clears the path even when removal fails, so the destructor
 * does not try again.
 */
#include "platform/temp_dir.h"

#include <cstdio>

namespace veltro::platform {

std::optional<TempDir> TempDir::Create() {
    return CreateIn(BaseFolder());
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    // Self-assignment would remove the folder it keeps.
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::string TempDir::Remove() {
    if (path_.empty()) return {};
    std::string failure = RemoveFolder(path_);
    if (!failure.empty()) failure = path_ + " stays: " + failure;
    path_.clear();
    return failure;
}

TempDir::~TempDir() {
    if (const std::string failure = Remove(); !failure.empty()) {
        std::fprintf(stderr, "veltro: %s\n", failure.c_str());
    }
}

}  // namespace veltro::platform
