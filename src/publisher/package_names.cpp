#include "publisher/package_names.h"

#include "update/archive.h"

namespace veltro {

std::string PackageFileName(const std::string& packageUrl) {
    const auto slash = packageUrl.rfind('/');
    return slash == std::string::npos ? packageUrl : packageUrl.substr(slash + 1);
}

std::string PackageBaseName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(0, dot);
}

bool IsSafeBaseName(const std::string& baseName) {
    return !baseName.empty() && baseName != "." && baseName != ".." &&
           baseName.find('/') == std::string::npos && baseName.find('\0') == std::string::npos;
}

bool HasArchiveExtension(const std::string& path) {
    return PackageFormatOf(path) != PackageFormat::None;
}

}  // namespace veltro
