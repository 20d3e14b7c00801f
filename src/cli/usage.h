#pragma once

#include <string>

namespace veltro::cli {

// The whole usage: synopsis, options, commands with an example each, exit codes.
std::string Usage();
// One command's usage and example; empty when there is no such command.
std::string CommandUsage(const std::string& command);

}  // namespace veltro::cli
