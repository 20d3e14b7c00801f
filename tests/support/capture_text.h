#pragma once

// Edits of a capture's text, as a user's hand or a changed program would make them.

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace veltro::test {

inline std::vector<std::string> CaptureLines(const std::string& capture) {
    std::vector<std::string> lines;
    std::istringstream in(capture);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Flips the lowest bit of one byte of the report on a line (1-based, as messages count them);
// false when that line has no such byte.
inline bool FlipReportByte(std::string& capture, std::size_t line, std::size_t byte) {
    std::vector<std::string> lines = CaptureLines(capture);
    if (line == 0 || line > lines.size()) return false;
    std::string& text = lines[line - 1];
    const std::string key = "\"report\":\"";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return false;
    const std::size_t digit = at + key.size() + byte * 2 + 1;
    if (digit >= text.size() || text[digit] == '"') return false;
    const int value = std::stoi(text.substr(digit, 1), nullptr, 16) ^ 1;
    text[digit] = "0123456789abcdef"[value];
    capture = JoinLines(lines);
    return true;
}

// Counts the reports, both ways, on the lines before the given one: the index a replay names.
inline std::size_t ReportIndexOfLine(const std::string& capture, std::size_t line) {
    const std::vector<std::string> lines = CaptureLines(capture);
    std::size_t index = 0;
    for (std::size_t i = 0; i + 1 < line && i < lines.size(); ++i) {
        if (lines[i].find("\"event\":\"write\"") != std::string::npos ||
            lines[i].find("\"event\":\"read\"") != std::string::npos) {
            ++index;
        }
    }
    return index;
}

}  // namespace veltro::test
