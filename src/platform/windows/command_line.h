#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltro::platform {

// One argument written so that CommandLineToArgvW, and the C run-time's own parser, read it back
// whole and unchanged: blanks, tabs and quotes inside it, and backslashes before a quote or at
// its end, cannot split it or reach the next argument.
std::wstring QuoteArgument(const std::wstring& argument);

// The command line of program with these arguments. The program's name is read by other rules
// (no escapes: everything up to the next quote), so a program path holding a quote has no
// command line: nullopt.
std::optional<std::wstring> CommandLine(const std::wstring& program,
                                        const std::vector<std::wstring>& args);

}  // namespace veltro::platform
