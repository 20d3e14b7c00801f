#pragma once

#include <string>

namespace veltro {

// The folder inside a package's own folder that the archiver unpacks into.
inline constexpr const char* kUnpackFolderName = "TmpTmp";

// Names a package takes from its URL: the file name after the last "/" and the base name up to
// its last "." (empty when there is none).
std::string PackageFileName(const std::string& packageUrl);
std::string PackageBaseName(const std::string& fileName);
// A base name that could leave the private folder ("", ".", "..") is not taken.
bool IsSafeBaseName(const std::string& baseName);
// A package must end in "rar", "zip" or "7z", compared case-sensitively.
bool HasArchiveExtension(const std::string& packagePath);

}  // namespace veltro
