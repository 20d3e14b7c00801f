/*
 * Escapes text for a terminal, scanning byte by byte. ASCII controls and DEL become \xNN, with
 * line feeds optionally kept. A non-ASCII byte passes only as part of a whole, well-formed UTF-8
 * sequence that Utf8Length accepts. Any other byte is escaped alone, and the scan resumes at the
 * next byte.
 */
#include "cli/printable_text.h"

#include <cstdint>
#include <cstdio>

namespace veltro::cli {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    // Lead bytes C0 and C1 could only encode ASCII in two bytes, so the two-byte range starts at
    // C2; lead bytes above F4 would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected.
    if (at + length > text.size()) return 0;
    // Keeps the lead byte's payload bits: the mask shifts right by length-1, leaving 5 bits for
    // two bytes, 4 for three and 3 for four.
    std::uint32_t code = lead & (0x3Fu >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // C1 controls (U+0080-U+009F) act on terminals as their escape forms do.
    const bool c1Control = code <= 0x9F;
    // For example, E0 80 80 decodes to 0, below lowest 0x800, and is rejected as overlong. C2 85
    // decodes to U+0085, a C1 control, and is escaped.
    if (code < lowest || code > 0x10FFFF || surrogate || c1Control) return 0;
    return length;
}

void AppendEscaped(std::string& out, char byte) {
    char buffer[8];
    // Every escape is four characters, so the 8-byte buffer holds it with its terminator.
    std::snprintf(buffer, sizeof buffer, "\\x%02X",
                  static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
    out += buffer;
}

}  // namespace

std::string PrintableText(const std::string& text, bool keepLineFeeds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte < 0x80) {
            const bool lineFeed = byte == '\n' && keepLineFeeds;
            if ((byte < 0x20 && !lineFeed) || byte == 0x7F) {
                AppendEscaped(out, text[at]);
            } else {
                out += text[at];
            }
            ++at;
            continue;
        }
        const std::size_t length = Utf8Length(text, at);
        // Only the lead byte is escaped and the next byte is tested on its own, so a valid
        // sequence after a broken one still passes.
        if (length == 0) {
            AppendEscaped(out, text[at]);
            ++at;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace veltro::cli
