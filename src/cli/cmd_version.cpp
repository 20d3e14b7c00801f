/*
 * Prints the --version output, as text or as one JSON line, adding the versions of the loaded
 * libraries only when verbose.
 */
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/program_version.h"
#include "build_settings.h"
#include "cli/commands.h"
#include "cli/printable_text.h"
#include "platform/system_backends.h"

namespace veltro::cli {

int PrintVersion(const CliOptions& options) {
    std::vector<LibraryVersion> libraries;
    // The versions of the libraries as loaded, which may be newer than those built against.
    if (options.verbose) libraries = platform::RuntimeLibraries();
    if (!options.json) {
        // Text form lists the libraries too, when gathered.
        std::fputs(VersionText("veltro-cli", libraries).c_str(), stdout);
        return kExitDone;
    }
    nlohmann::ordered_json j{{"program", "veltro-cli"},
                             {"version", std::string(settings::kProgramVersion)},
                             {"brand", BuildBrandText()}};
    // The "libraries" key appears only when at least one library was gathered, so it is absent
    // without -v.
    for (const LibraryVersion& library : libraries) j["libraries"][library.name] = library.version;
    std::printf("%s\n", JsonLine(j).c_str());
    return kExitDone;
}

}  // namespace veltro::cli
