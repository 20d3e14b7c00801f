#pragma once

#include <string>
#include <vector>

namespace veltro {

struct LibraryVersion {
    std::string name;
    std::string version;
};

// The build brand as text: its GBK bytes decoded, or "generic" for a build that accepts every
// brand.
std::string BuildBrandText();

// What --version prints: the program's name and version, its build brand, then the version of
// each library given, as the program runs with it.
std::string VersionText(const std::string& program, const std::vector<LibraryVersion>& libraries);

}  // namespace veltro
