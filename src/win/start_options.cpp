/*
 * Walks the arguments once from the second entry, setting the flags, the folder and the file, and
 * returns at the first argument it refuses, leaving the reason in error.
 */
#include "win/start_options.h"

namespace veltro::win {

std::optional<StartOptions> ParseStartOptions(const std::vector<std::string>& arguments,
                                              std::string* error) {
    StartOptions options;
    const auto refuse = [error](const std::string& why) {
        *error = why;
        return std::nullopt;
    };
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--simulate") {
            options.simulate = true;
        } else if (argument == "--sim-dir" || argument.rfind("--sim-dir=", 0) == 0) {
            const bool joined = argument.size() > 9;
            if (!joined && i + 1 >= arguments.size()) return refuse("--sim-dir needs a folder");
            options.simDir = joined ? argument.substr(10) : arguments[++i];
            if (options.simDir.empty()) return refuse("--sim-dir needs a folder");
            options.simulate = true;
        } else if (argument.rfind("--", 0) == 0 && argument.size() > 2) {
            return refuse("unknown argument " + argument);
        } else if (!options.file.empty()) {
            return refuse("one file at most: " + argument);
        } else {
            options.file = argument;
        }
    }
    return options;
}

}  // namespace veltro::win
