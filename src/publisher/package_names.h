#pragma once

#include <string>

namespace veltro {

// The folder inside a package's own folder that the archiver unpacks into.
inline constexpr const char* kUnpackFolderName = "TmpTmp";

// Names a package takes from its URL: the file name after the last "/" and the base name up to
// its last "." (empty when there is none).
std::string PackageFileName(const std::string& packageUrl);
std::string PackageBaseName(const std::string& fileName);
// A name from a server (a package's file or base name) is taken inside the private folder only
// where it names one entry of that folder on every system: not empty, no separator, no "." or
// "..", and nothing Windows would read as another entry (a drive or stream colon, a device such
// as "CON" or "nul.txt", a trailing dot or blank that it drops).
bool IsSafeName(const std::string& name);
// A package must end in "rar", "zip" or "7z", compared case-sensitively.
bool HasArchiveExtension(const std::string& packagePath);

}  // namespace veltro
