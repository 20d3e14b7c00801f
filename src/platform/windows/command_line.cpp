#include "platform/windows/command_line.h"

namespace veltro::platform {

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: there each is doubled, and the
        // quote itself gets one of its own.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Before the closing quote they would escape it.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::optional<std::wstring> CommandLine(const std::wstring& program,
                                        const std::vector<std::wstring>& args) {
    if (program.empty() || program.find(L'"') != std::wstring::npos) return std::nullopt;
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& arg : args) line += L" " + QuoteArgument(arg);
    return line;
}

}  // namespace veltro::platform
