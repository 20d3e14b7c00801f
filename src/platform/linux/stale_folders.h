#pragma once

#include <optional>
#include <string>

#include "platform/temp_dir.h"

namespace veltro::platform {

// A private folder names its owner in a file inside it, so that a later start can remove the
// folders of runs that were killed before they could remove their own. Folders without that
// file are never touched.
inline constexpr const char* kOwnerFileName = "owner.pid";

// Writes this process's stamp into folder's owner file; false when it could not be written.
bool MarkOwner(const std::string& folder);

// Removes the "veltro-*" folders directly under base whose owner process is gone, except keep.
// Links are never followed. Returns how many were removed.
int RemoveStaleFolders(const std::string& base, const std::string& keep);

}  // namespace veltro::platform
