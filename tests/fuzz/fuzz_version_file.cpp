// Feeds arbitrary bytes to the version file reader, as a server could send them, and to what is
// made of its lines: the package's file and base names and the GBK text shown for line 1.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "identity/gbk_text.h"
#include "publisher/package_names.h"
#include "publisher/version_check.h"

namespace {

using namespace veltro;

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const VersionFile file = ParseVersionFile(content);
    Require(file.line1.size() <= kVersionLineLength);
    Require(file.packageUrl.size() <= kVersionLineLength);
    if (!file.ok) return 0;
    Require(!file.line1.empty());
    const std::string fileName = PackageFileName(file.packageUrl);
    Require(fileName.find('/') == std::string::npos);
    const std::string baseName = PackageBaseName(fileName);
    // A name taken for a folder in the private folder never leads out of it.
    if (IsSafeName(baseName)) {
        Require(baseName != "." && baseName != ".." &&
                baseName.find_first_of("/\\:") == std::string::npos);
    }
    const auto* line = reinterpret_cast<const std::uint8_t*>(file.line1.data());
    const std::string shown = GbkToUtf8(std::span(line, file.line1.size()));
    // Each GBK character is at most two bytes and becomes at most three in UTF-8.
    Require(shown.size() <= file.line1.size() * 3);
    return 0;
}
