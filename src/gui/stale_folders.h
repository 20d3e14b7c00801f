#pragma once

#include <QString>

namespace veltro::gui {

// A window's private folder names its owner in a file inside it, so that a later start can
// remove the folders of copies that were killed before they could remove their own. Folders
// without that file (of veltro-cli, say) are never touched.
void MarkOwner(const QString& folder);
// Removes the "veltro-*" folders under base whose owner process is gone, except keep.
// Returns how many were removed.
int RemoveStaleFolders(const QString& base, const QString& keep);

inline constexpr const char* kOwnerFileName = "owner.pid";

}  // namespace veltro::gui
