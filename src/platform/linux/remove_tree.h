#pragma once

#include <string>

namespace veltro::platform {

// Removes a folder and everything in it, working from directory descriptors rather than full
// paths: an unpacked package may nest deeper than PATH_MAX, and a link inside it is removed as
// a link, never followed, as is a link at folder's own place. One descriptor is open at a time
// and each folder is listed once, so the work grows with the number of entries, not with the
// square of the depth; a folder moved away meanwhile ends the removal rather than let it go on
// outside. Folders that the package left without permissions for their owner are opened up
// first. Empty when all is gone (or there was no folder), else what could not be removed and
// why.
std::string RemoveTree(const std::string& folder);

}  // namespace veltro::platform
