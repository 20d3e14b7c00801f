/*
 * Builds the --version text: the program's name and version from the build settings, the build
 * brand, then one line per library.
 */
#include "app/program_version.h"

#include "build_settings.h"
#include "identity/device_identity.h"
#include "identity/gbk_text.h"

namespace veltro {

std::string BuildBrandText() {
    // A generic build returns the fixed word without decoding.
    if (IsGenericBrand(settings::kBuildBrand)) return "generic";
    return GbkToUtf8(settings::kBuildBrand);
}

std::string VersionText(const std::string& program, const std::vector<LibraryVersion>& libraries) {
    std::string text = program + " " + std::string(settings::kProgramVersion) + "\n";
    text += "build brand: " + BuildBrandText() + "\n";
    for (const LibraryVersion& library : libraries) {
        text += library.name + " " + library.version + "\n";
    }
    return text;
}

}  // namespace veltro
