#pragma once

#include <string>

#include "platform/folder_usage.h"

namespace veltro::platform {

// Adds up what lies under folder (the folder itself not counted), working from directory
// descriptors: no link is followed and no path length limit applies. The walk stops as soon as
// either sum passes its cap, so its cost is bounded by the caps and not by what a package
// holds. It changes nothing, so it may run while a program writes there: a folder that goes or
// cannot be entered meanwhile is passed over, and a folder moved under the walk ends it. A
// missing folder holds nothing.
FolderUsage MeasureFolder(const std::string& folder, const FolderUsage& caps);

}  // namespace veltro::platform
