#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltro::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDeclined = 3;
// A command cut short by SIGINT, SIGTERM or SIGHUP; the program ends with 128 + the signal's
// number (130, 143, 129), the shell's way of telling a run that a signal ended.
inline constexpr int kExitCancelled = 130;

enum class Answer { Ask, Yes, No };

struct CliOptions {
    std::optional<std::string> simDir;
    std::optional<std::string> deviceNode;     // --device: the one node to use of several
    std::optional<std::string> recordFile;     // capture of the link to write
    std::optional<std::string> replayFile;     // capture to play back as the device
    std::map<char, std::string> versionHosts;  // row letter → HOST[:PORT]
    Answer answer = Answer::Ask;
    bool json = false;
    bool verbose = false;
    bool help = false;     // -h/--help anywhere, or the help command
    bool version = false;  // --version anywhere
    std::string command;
    std::vector<std::string> args;  // what follows the command
};

// Parses the global options, wherever they stand, and the command; on failure error holds the
// reason. What is not a global option after the command is the command's.
bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error);

// Finds "--name VALUE" among a command's arguments.
std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name);
bool TakeFlag(std::vector<std::string>& args, const std::string& name);
// Parses a decimal or 0x-prefixed unsigned number.
bool ParseNumber(const std::string& text, unsigned long* value);

}  // namespace veltro::cli
