/*
 * Parses the command line into CliOptions. One pass over the words after the program name takes
 * switches and valued options wherever they stand, the first other word as the command and every
 * later word as its arguments. Afterwards the help command is rewritten and conflicting device
 * sources are refused. TakeOption and TakeFlag then pull a command's own options out of its
 * arguments, and ParseNumber reads numbers.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace veltro::cli {

namespace {

// "B=host:8080" stores "host:8080" under 'B'; a later spec for the same row replaces the earlier
// one, and "A=" is refused for being too short.
bool TakeVersionHost(const std::string& spec, CliOptions* options, std::string* error) {
    // ROW=HOST[:PORT], ROW being one of A to E.
    if (spec.size() < 3 || spec[1] != '=' || spec[0] < 'A' || spec[0] > 'E') {
        *error = "--version-host takes ROW=HOST[:PORT] with ROW one of A to E";
        return false;
    }
    options->versionHosts[spec[0]] = spec.substr(2);
    return true;
}

// The options that take a value, and what the message calls it when it is missing.
const char* ValueNameOf(const std::string& option) {
    if (option == "--sim") return "a folder";
    if (option == "--device") return "a device node";
    if (option == "--record" || option == "--replay") return "a file";
    if (option == "--version-host") return "ROW=HOST[:PORT]";
    return nullptr;
}

// Only called for names ValueNameOf knows; only --version-host can fail.
bool TakeValue(const std::string& option, const std::string& value, CliOptions* options,
               std::string* error) {
    if (option == "--sim") options->simDir = value;
    if (option == "--device") options->deviceNode = value;
    if (option == "--record") options->recordFile = value;
    if (option == "--replay") options->replayFile = value;
    if (option == "--version-host") return TakeVersionHost(value, options, error);
    return true;
}

// A global option without a value; false when the word is none.
bool TakeSwitch(const std::string& w, CliOptions* options) {
    if (w == "--yes") {
        options->answer = Answer::Yes;
    } else if (w == "--no") {
        options->answer = Answer::No;
    } else if (w == "--json") {
        options->json = true;
    } else if (w == "-v" || w == "--verbose") {
        options->verbose = true;
    } else if (w == "-h" || w == "--help") {
        options->help = true;
    } else if (w == "--version") {
        options->version = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error) {
    std::vector<std::string> words(argv + 1, argv + argc);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Switches are taken even after the command, so a command never sees "--json" or "-v"
        // among its arguments.
        if (TakeSwitch(w, options)) continue;
        if (const char* valueName = ValueNameOf(w)) {
            // A following word that begins with "-" counts as a missing value, so "--record
            // --json" is refused rather than recording to "--json".
            if (i + 1 == words.size() || words[i + 1].starts_with("-")) {
                *error = w + " needs " + valueName;
                return false;
            }
            if (!TakeValue(w, words[++i], options, error)) return false;
        } else if (!options->command.empty()) {
            // Once a command is set, unknown words, even those starting with "-", belong to it.
            options->args.push_back(w);
        } else if (w.starts_with("-")) {
            *error = "unknown option " + w;
            return false;
        } else {
            options->command = w;
        }
    }
    // "help config" becomes help with command "config"; "help" alone leaves the command empty.
    if (options->command == "help") {
        options->help = true;
        options->command = options->args.empty() ? std::string() : options->args.front();
        options->args.clear();
    }
    // Help and version need no command and skip the conflict checks.
    if (options->help || options->version) return true;
    if (options->command.empty()) {
        *error = "no command given";
        return false;
    }
    // A capture replaces the device, so it cannot sit beside another one or record itself.
    if (options->replayFile && (options->simDir || options->recordFile)) {
        *error = "--replay takes neither --sim nor --record";
        return false;
    }
    // It picks one of the system's nodes; a simulated device or a capture is the only one.
    if (options->deviceNode && (options->simDir || options->replayFile)) {
        *error = "--device takes neither --sim nor --replay";
        return false;
    }
    return true;
}

std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name) {
    const auto it = std::find(args.begin(), args.end(), name);
    // A name standing last has no value: nullopt, and args stays as it was. Only the first
    // occurrence is taken.
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    std::string value = *(it + 1);
    args.erase(it, it + 2);
    return value;
}

bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    // Removes only the first occurrence.
    args.erase(it);
    return true;
}

bool ParseNumber(const std::string& text, unsigned long* value) {
    // strtoul would accept "-5" and negate it into a huge value, so a leading minus is refused
    // here.
    if (text.empty() || text[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 reads "0x1F" as 31, and a leading zero means octal, so "010" gives 8.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // errno catches overflow; the end checks refuse text with no digits or trailing characters
    // such as "12k".
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    *value = v;
    return true;
}

}  // namespace veltro::cli
